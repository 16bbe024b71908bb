#!/usr/bin/env bash
# f5104.sh DIR: the 5104 family's settings for tests and the demo, in DIR/conf.d/f5104.conf:
#   [f5104] hidden_area_password   7 letters, drawn at random once: the password the wrapper
#                                  protects the hidden-area pages with
#   [f5104] default_user_password  7 letters, drawn at random once: the secure partition's
#                                  password when a caller gives none, and after a reset
#   [f5104] cdrom_key              the CD-ROM key record of services.sh
#                                  (DIR/services/cdrom-key-record.bin: n, e, d, 64 bytes each,
#                                  least significant byte first)
set -euo pipefail
dir=$1
conf=$dir/conf.d/f5104.conf
umask 077
[ -f "$conf" ] && exit 0

letters() { LC_ALL=C tr -dc 'a-z' < /dev/urandom | head -c "$1" || true; }

mkdir -p "$dir/conf.d"
{
  echo "[f5104]"
  echo "hidden_area_password = $(letters 7)"
  echo "default_user_password = $(letters 7)"
  echo "cdrom_key = $dir/services/cdrom-key-record.bin"
} > "$conf.tmp"
mv "$conf.tmp" "$conf"
