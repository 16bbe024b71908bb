#!/usr/bin/env bash
# crypto.sh DIR: the controller SDK's handshake key-record table and scrambler constants.
#   DIR/crypto/handshake-table.bin   100 records of 512 bytes: modulus and private exponent
#                                    (256 bytes each, least significant byte first), each part
#                                    AES-256-CBC encrypted on its own, no padding, under the
#                                    table key with IV = the key's first 16 bytes
#   DIR/crypto/handshake-table.key   the 32-byte table key
#   DIR/crypto/handshake-keys/NN.pem record NN's key pair (PKCS #8), NN = 00 to 99
#   DIR/conf.d/crypto.conf           [sdk] keys naming them, and the scrambler constants
# Done once: an existing crypto.conf whose files exist is kept.
set -euo pipefail
dir=$1
out=$dir/crypto
conf=$dir/conf.d/crypto.conf
umask 077

if [ -f "$conf" ] && [ -f "$out/handshake-table.bin" ] && [ -f "$out/handshake-table.key" ]; then
  exit 0
fi

# shellcheck source=lib/rsa-numbers.bash
source "$(dirname "$0")/lib/rsa-numbers.bash"

# Scrambler constants. Tap 0 makes the register step a bijection, so a register that does
# not start at all zeros or all ones never reaches them; the addend keeps every seed clear.
random16() { od -An -N2 -tu2 /dev/urandom | tr -d ' '; }
scrambler_constants() {
  marker=$(( $(random16) % 256 ))
  tap1=0
  tap2=$(( 1 + $(random16) % 15 ))
  tap3=$tap2
  while [ "$tap3" -eq "$tap2" ]; do tap3=$(( 1 + $(random16) % 15 )); done
  while :; do
    addend=$(random16)
    local s v ok=1
    for ((s = 0; s < 256; s++)); do
      v=$s
      [ $(( s >> 4 )) -eq $(( s & 15 )) ] && v=$(( s ^ 1 ))
      v=$(( (v * 257 + addend) & 0xFFFF ))
      if [ "$v" -eq 0 ] || [ "$v" -eq 65535 ]; then ok=0; break; fi
    done
    [ "$ok" -eq 1 ] && break
  done
}

tmp=$(mktemp -d "$dir/.crypto.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/handshake-keys" "$tmp/work"

echo "crypto.sh: generating 100 RSA-2048 handshake keys"
export -f rsa_key
seq -w 0 99 | xargs -P "$(nproc)" -I{} bash -c 'rsa_key 2048 "$0"' "$tmp/handshake-keys/{}.pem"

openssl rand -out "$tmp/handshake-table.key" 32
key=$(hex_of "$tmp/handshake-table.key")
iv=${key:0:32}
: > "$tmp/handshake-table.bin"
for i in $(seq -w 0 99); do
  # Fields of the PKCS #1 key in order: version, n, e, d, ...
  mapfile -t fields < <(rsa_fields "$tmp/handshake-keys/$i.pem")
  write_le 256 "${fields[1]}" "$tmp/work/n"
  write_le 256 "${fields[3]}" "$tmp/work/d"
  for part in n d; do
    openssl enc -aes-256-cbc -nopad -K "$key" -iv "$iv" -in "$tmp/work/$part" >> "$tmp/handshake-table.bin"
  done
done
[ "$(stat -c %s "$tmp/handshake-table.bin")" -eq 51200 ] || { echo "crypto.sh: table has the wrong size" >&2; exit 1; }
rm -rf "$tmp/work"

scrambler_constants
rm -rf "$out"
mv "$tmp" "$out"
trap - EXIT
cat > "$conf.tmp" <<CONF
[sdk]
handshake_table = $out/handshake-table.bin
handshake_table_key = $out/handshake-table.key
scrambler_marker = $marker
scrambler_addend = $addend
scrambler_tap1 = $tap1
scrambler_tap2 = $tap2
scrambler_tap3 = $tap3
CONF
mv "$conf.tmp" "$conf"
