#!/usr/bin/env bash
# disk.sh DIR: the disk family's settings for tests and the demo, in DIR/conf.d/disk.conf:
# the default master password (18 letters), the default user password (16 letters) and the
# one-letter master-password suffix, drawn at random once. The emulator's disk adapters
# start with these as their factory passwords.
set -euo pipefail
dir=$1
conf=$dir/conf.d/disk.conf
umask 077
[ -f "$conf" ] && exit 0

letters() { LC_ALL=C tr -dc 'a-z' < /dev/urandom | head -c "$1" || true; }

mkdir -p "$dir/conf.d"
{
  echo "[disk]"
  echo "default_master_password = $(letters 18)"
  echo "default_user_password = $(letters 16)"
  echo "master_password_suffix = $(letters 1)"
} > "$conf.tmp"
mv "$conf.tmp" "$conf"
