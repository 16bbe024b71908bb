#!/usr/bin/env bash
# f3111.sh DIR: the 3111/3100 flash family's settings and keys for tests and the demo.
#   DIR/conf.d/f3111.conf            [f3111] the wrapper's and the SDK's built-in values:
#     factory_disk_password            8 ASCII digits: a factory drive's disk password
#     default_master_personal_password 13 ASCII letters and digits (user 0)
#     default_user_personal_password   11 ASCII letters and digits (user 1)
#     builtin_personal_password        1024 hex digits: the 512 bytes of user 255
#     hidden_domain_password           13 ASCII letters and digits: the hidden domain's disk password
#                                    [emulator] f3111_manufacturer_password: the file below
#   DIR/f3111/manufacturer-password.bin  64 bytes: the vendor password of user 254, domain 130
#   DIR/f3111/cd-update-next.pem       an RSA-2048 pair (e = 65537) that tests install as a
#                                      drive's next CD-update key; its modulus, public and
#   DIR/f3111/cd-update-next.{n,e,d}.bin   private exponent as 256-byte little-endian files
# The drives' first CD-update key is services.sh's cd-update.pem.
# Done once: an existing f3111.conf whose files exist is kept.
set -euo pipefail
dir=$1
out=$dir/f3111
conf=$dir/conf.d/f3111.conf
umask 077

if [ -f "$conf" ] && [ -f "$out/manufacturer-password.bin" ] && [ -f "$out/cd-update-next.n.bin" ]; then
  exit 0
fi

# shellcheck source=lib/rsa-numbers.bash
source "$(dirname "$0")/lib/rsa-numbers.bash"

drawn() { LC_ALL=C tr -dc "$1" < /dev/urandom | head -c "$2" || true; }

tmp=$(mktemp -d "$dir/.f3111.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
openssl rand -out "$tmp/manufacturer-password.bin" 64
rsa_key 2048 "$tmp/cd-update-next.pem"
mapfile -t fields < <(rsa_fields "$tmp/cd-update-next.pem")
write_le 256 "${fields[1]}" "$tmp/cd-update-next.n.bin"
write_le 256 "${fields[2]}" "$tmp/cd-update-next.e.bin"
write_le 256 "${fields[3]}" "$tmp/cd-update-next.d.bin"

rm -rf "$out"
mv "$tmp" "$out"
trap - EXIT
mkdir -p "$dir/conf.d"
cat > "$conf.tmp" <<CONF
[f3111]
factory_disk_password = $(drawn '0-9' 8)
default_master_personal_password = $(drawn 'A-Za-z0-9' 13)
default_user_personal_password = $(drawn 'A-Za-z0-9' 11)
builtin_personal_password = $(openssl rand -hex 512)
hidden_domain_password = $(drawn 'A-Za-z0-9' 13)
[emulator]
f3111_manufacturer_password = $out/manufacturer-password.bin
CONF
mv "$conf.tmp" "$conf"
