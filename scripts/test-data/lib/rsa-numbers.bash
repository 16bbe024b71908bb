# rsa-numbers.bash: helpers of the test-data scripts (sourced, not run on its own).

# The file's bytes as lower-case hex, no separators.
hex_of() { od -An -v -tx1 "$1" | tr -d ' \n'; }

# write_le SIZE HEX FILE: a big-endian hex number as SIZE bytes, least significant first.
# In the shell alone: the scripts write hundreds of these.
write_le() {
  local size=$1 hex=$2 pad
  while [ "${hex:0:1}" = 0 ]; do hex=${hex:1}; done
  [ ${#hex} -le $(( size * 2 )) ] || { echo "test-data: number longer than $size bytes" >&2; exit 1; }
  printf -v pad '%*s' $(( size * 2 - ${#hex} )) ''
  hex=${pad// /0}$hex
  local escaped="" i
  for ((i = size * 2 - 2; i >= 0; i -= 2)); do escaped+="\\x${hex:i:2}"; done
  printf "$escaped" > "$3"
}

# rsa_fields PEM: the PKCS #1 fields of a private key in order (version, n, e, d, p, q, ...),
# one big-endian hex number a line. A PKCS #8 key holds them in the octet string at offset 22
# (after its version and the rsaEncryption algorithm), read there by one process, not two.
rsa_fields() {
  local first inner=()
  read -r first <"$1"
  [ "$first" = "-----BEGIN PRIVATE KEY-----" ] && inner=(-strparse 22)
  openssl asn1parse -in "$1" "${inner[@]}" | awk -F: '/prim: INTEGER/ { print $NF }'
}

# rsa_key BITS PEM: a new key pair with public exponent 65537 (PKCS #8).
rsa_key() {
  openssl genpkey -algorithm RSA -pkeyopt "rsa_keygen_bits:$1" -pkeyopt rsa_keygen_pubexp:65537 -out "$2" 2>/dev/null
}
