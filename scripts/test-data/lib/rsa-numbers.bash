# rsa-numbers.bash: helpers of the test-data scripts (sourced, not run on its own).

# The file's bytes as lower-case hex, no separators.
hex_of() { od -An -v -tx1 "$1" | tr -d ' \n'; }

# write_le SIZE HEX FILE: a big-endian hex number as SIZE bytes, least significant first.
write_le() {
  local size=$1 hex
  hex=$(printf '%s' "$2" | sed 's/^0*//')
  [ ${#hex} -le $(( size * 2 )) ] || { echo "test-data: number longer than $size bytes" >&2; exit 1; }
  hex=$(printf "%$(( size * 2 ))s" "$hex" | tr ' ' 0)
  local escaped="" i
  for ((i = size * 2 - 2; i >= 0; i -= 2)); do escaped+="\\x${hex:i:2}"; done
  printf "$escaped" > "$3"
}

# rsa_fields PEM: the PKCS #1 fields of a private key in order (version, n, e, d, p, q, ...),
# one big-endian hex number a line.
rsa_fields() {
  openssl rsa -in "$1" -traditional -outform DER 2>/dev/null |
    openssl asn1parse -inform DER | awk -F: '/prim: INTEGER/ { print $NF }'
}

# rsa_key BITS PEM: a new key pair with public exponent 65537 (PKCS #8).
rsa_key() {
  openssl genpkey -algorithm RSA -pkeyopt "rsa_keygen_bits:$1" -pkeyopt rsa_keygen_pubexp:65537 -out "$2" 2>/dev/null
}
