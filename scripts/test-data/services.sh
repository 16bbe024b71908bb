#!/usr/bin/env bash
# services.sh DIR: key material of the controller SDK's device services (secure sessions,
# the FF03 key exchange, CD-image signing), shared by the SDK, the emulator and the tests.
# Numbers in .bin files are little-endian (least significant byte first) unless stated.
#   DIR/services/device-auth-key.bin       the 64-byte device-authentication key, plain
#                                          (emulator and tests only; the SDK reads the pieces)
#   DIR/services/device-auth-pieces.bin    the same key as 64 LE32 pieces, each position × 256
#                                          + byte (positions 0-63 once each), in shuffled order
#   DIR/services/ff03-table.bin            100 records of 192 bytes: an RSA-512 modulus, its
#                                          private exponent, its public exponent (64 bytes
#                                          each), each part AES-128-CBC encrypted on its own,
#                                          no padding, under the table key with IV = the key
#   DIR/services/ff03-table.key            the 16-byte table key
#   DIR/services/ff03-table-keys/NN.pem    record NN's key pair (PKCS #8), NN = 00 to 99
#   DIR/services/ff03-controller-1.pem     two RSA-512 key pairs of FF03 controllers
#   DIR/services/ff03-controller-2.pem     (1: the 5104 drive, 2: the 5304 drive)
#   DIR/services/ff03-controller-keys.txt  both moduli as big-endian hex (as `openssl rsa
#                                          -modulus` prints them), one a line
#   DIR/services/cd-update.pem             the RSA-2048 CD-update key pair of the U32 drives
#   DIR/services/cd-update.n.bin, .d.bin   its modulus and private exponent, 256 bytes each
#   DIR/services/cdrom-key.pem             an RSA-512 CD-ROM key pair
#   DIR/services/cdrom-key-record.bin      the same as a 192-byte record n, e, d (64 bytes each)
#   DIR/conf.d/services.conf               [sdk] keys naming them, [emulator] the plain ones
# Done once: an existing services.conf whose files exist is kept.
set -euo pipefail
dir=$1
out=$dir/services
conf=$dir/conf.d/services.conf
umask 077

if [ -f "$conf" ] && [ -f "$out/ff03-table.bin" ] && [ -f "$out/device-auth-pieces.bin" ]; then
  exit 0
fi

# shellcheck source=lib/rsa-numbers.bash
source "$(dirname "$0")/lib/rsa-numbers.bash"

tmp=$(mktemp -d "$dir/.services.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/ff03-table-keys" "$tmp/work"

# The device-authentication key and its pieces: piece values position × 256 + byte, LE32 each.
openssl rand -out "$tmp/device-auth-key.bin" 64
mapfile -t key_bytes < <(od -An -v -tu1 -w1 "$tmp/device-auth-key.bin" | tr -d ' ')
: > "$tmp/device-auth-pieces.bin"
for position in $(seq 0 63 | shuf); do
  value=$(( position * 256 + key_bytes[position] ))
  printf "$(printf '\\x%02x\\x%02x\\x00\\x00' $(( value & 255 )) $(( value >> 8 )))" >> "$tmp/device-auth-pieces.bin"
done

echo "services.sh: generating the RSA-512 key-exchange table and the drives' keys"
export -f rsa_key
seq -w 0 99 | xargs -P "$(nproc)" -I{} bash -c 'rsa_key 512 "$0"' "$tmp/ff03-table-keys/{}.pem"
rsa_key 512 "$tmp/ff03-controller-1.pem"
rsa_key 512 "$tmp/ff03-controller-2.pem"
rsa_key 512 "$tmp/cdrom-key.pem"
rsa_key 2048 "$tmp/cd-update.pem"

# The exchange table: parts n, d, e of each record, each encrypted on its own.
openssl rand -out "$tmp/ff03-table.key" 16
key=$(hex_of "$tmp/ff03-table.key")
: > "$tmp/ff03-table.bin"
for i in $(seq -w 0 99); do
  mapfile -t fields < <(rsa_fields "$tmp/ff03-table-keys/$i.pem")
  write_le 64 "${fields[1]}" "$tmp/work/n"
  write_le 64 "${fields[3]}" "$tmp/work/d"
  write_le 64 "${fields[2]}" "$tmp/work/e"
  for part in n d e; do
    openssl enc -aes-128-cbc -nopad -K "$key" -iv "$key" -in "$tmp/work/$part" >> "$tmp/ff03-table.bin"
  done
done
[ "$(stat -c %s "$tmp/ff03-table.bin")" -eq 19200 ] || { echo "services.sh: table has the wrong size" >&2; exit 1; }

for c in 1 2; do
  rsa_fields "$tmp/ff03-controller-$c.pem" | sed -n 2p
done > "$tmp/ff03-controller-keys.txt"

mapfile -t fields < <(rsa_fields "$tmp/cdrom-key.pem")
write_le 64 "${fields[1]}" "$tmp/work/n"
write_le 64 "${fields[2]}" "$tmp/work/e"
write_le 64 "${fields[3]}" "$tmp/work/d"
cat "$tmp/work/n" "$tmp/work/e" "$tmp/work/d" > "$tmp/cdrom-key-record.bin"

mapfile -t fields < <(rsa_fields "$tmp/cd-update.pem")
write_le 256 "${fields[1]}" "$tmp/cd-update.n.bin"
write_le 256 "${fields[3]}" "$tmp/cd-update.d.bin"
rm -rf "$tmp/work"

# The session label's protocol tag.
tag=$(openssl rand -hex 4)

rm -rf "$out"
mv "$tmp" "$out"
trap - EXIT
cat > "$conf.tmp" <<CONF
[sdk]
device_auth_key = $out/device-auth-pieces.bin
session_label_tag = $tag
ff03_handshake_table = $out/ff03-table.bin
ff03_handshake_table_key = $out/ff03-table.key
ff03_controller_keys = $out/ff03-controller-keys.txt
cd_update_modulus = $out/cd-update.n.bin
cd_update_private_exponent = $out/cd-update.d.bin
cdrom_key_record = $out/cdrom-key-record.bin
[emulator]
device_auth_key = $out/device-auth-key.bin
ff03_controller_key_1 = $out/ff03-controller-1.pem
ff03_controller_key_2 = $out/ff03-controller-2.pem
cd_update_key = $out/cd-update.pem
cdrom_key = $out/cdrom-key.pem
ff03_table_keys = $out/ff03-table-keys
CONF
mv "$conf.tmp" "$conf"
