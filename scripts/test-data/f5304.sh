#!/usr/bin/env bash
# f5304.sh DIR: the 5304 (fingerprint) family's settings for tests and the demo.
#   DIR/conf.d/f5304.conf   [f5304] the wrapper's and the SDK's built-in values:
#     hidden_area_password, default_device_password   7 letters each, drawn once
#     cd_key              DIR/f5304/cd-key-record.bin: n, e, d of `openssl genrsa 512`,
#                         64 bytes each, least significant byte first
#     auth_key_blob       DIR/f5304/auth-key-blob.bin: the services' device-authentication
#                         key (DIR/services/device-auth-key.bin) wrapped: check value (11
#                         letters and a zero), SHA-1 of the key, the key, 32 random bytes,
#                         AES-256-CBC without padding, IV = the first 16 bytes of the key
#     auth_key_blob_key   DIR/f5304/auth-key-blob.key: that 32-byte AES key
#     auth_key_check      the 11 letters of the check value
#     frame_taps          the frame scrambler's taps, bit 31 set
#     device_moduli       DIR/f5304/device-moduli.txt: the 5304 drive's exchange modulus
#                         (services.sh's ff03-controller-2.pem), big-endian hex
#                         [emulator] f5304_cd_key: the CD key pair as PEM
# Done once: an existing f5304.conf whose files exist is kept.
set -euo pipefail
dir=$1
out=$dir/f5304
conf=$dir/conf.d/f5304.conf
umask 077

if [ -f "$conf" ] && [ -f "$out/auth-key-blob.bin" ] && [ -f "$out/cd-key-record.bin" ]; then
  exit 0
fi

# The blob wraps the services' key: make those first (services.sh skips work already done).
bash "$(dirname "$0")/services.sh" "$dir"

# shellcheck source=lib/rsa-numbers.bash
source "$(dirname "$0")/lib/rsa-numbers.bash"

letters() { LC_ALL=C tr -dc 'a-z' < /dev/urandom | head -c "$1" || true; }

tmp=$(mktemp -d "$dir/.f5304.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

openssl genrsa -out "$tmp/cd-key.pem" 512 2>/dev/null
mapfile -t fields < <(rsa_fields "$tmp/cd-key.pem")
write_le 64 "${fields[1]}" "$tmp/n"
write_le 64 "${fields[2]}" "$tmp/e"
write_le 64 "${fields[3]}" "$tmp/d"
cat "$tmp/n" "$tmp/e" "$tmp/d" > "$tmp/cd-key-record.bin"
rm -f "$tmp/n" "$tmp/e" "$tmp/d"

check=$(letters 11)
key=$dir/services/device-auth-key.bin
openssl rand -out "$tmp/auth-key-blob.key" 32
{
  printf '%s\0' "$check"
  openssl dgst -sha1 -binary "$key"
  cat "$key"
  openssl rand 32
} > "$tmp/record"
[ "$(stat -c %s "$tmp/record")" -eq 128 ] || { echo "f5304.sh: key record has the wrong size" >&2; exit 1; }
blob_key=$(hex_of "$tmp/auth-key-blob.key")
openssl enc -aes-256-cbc -nopad -K "$blob_key" -iv "${blob_key:0:32}" -in "$tmp/record" -out "$tmp/auth-key-blob.bin"
rm -f "$tmp/record"

sed -n 2p "$dir/services/ff03-controller-keys.txt" > "$tmp/device-moduli.txt"
taps=$(printf '0x%08x' $(( ( (RANDOM << 17) ^ (RANDOM << 2) ^ RANDOM ) | 0x80000001 )))

rm -rf "$out"
mv "$tmp" "$out"
trap - EXIT
mkdir -p "$dir/conf.d"
cat > "$conf.tmp" <<CONF
[f5304]
hidden_area_password = $(letters 7)
default_device_password = $(letters 7)
cd_key = $out/cd-key-record.bin
auth_key_blob = $out/auth-key-blob.bin
auth_key_blob_key = $out/auth-key-blob.key
auth_key_check = $check
frame_taps = $taps
device_moduli = $out/device-moduli.txt
[emulator]
f5304_cd_key = $out/cd-key.pem
CONF
mv "$conf.tmp" "$conf"
