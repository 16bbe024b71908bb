#!/usr/bin/env bash
# tls.sh DIR: the test CA and the management server's certificates under DIR/tls,
# the proxy pass phrase for tests, and the [server] and [proxy] settings in
# DIR/conf.d/server.conf. Made once; made again when a file is missing or the
# server certificate is about to expire.
set -euo pipefail
dir=$1
tls=$dir/tls
host=ovms.tolvane.test

complete() {
  local f
  for f in ca.pem server.pem server.key wronghost.pem wronghost.key expired.pem expired.key \
           untrusted.pem untrusted.key pass_phrase; do
    [ -s "$tls/$f" ] || return 1
  done
  openssl x509 -in "$tls/server.pem" -noout -checkend 86400 >/dev/null
}

# leaf NAME SUBJECT_ALT_NAMES DAYS: a server certificate signed by the test CA.
leaf() {
  openssl req -newkey rsa:2048 -nodes -keyout "$tls/$1.key" -out "$tls/$1.csr" -subj "/CN=${2%%,*}" 2>/dev/null
  openssl x509 -req -in "$tls/$1.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
    -days "$3" -out "$tls/$1.pem" -extfile <(printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\n' \
    "$(echo "$2" | sed 's/[^,]*/DNS:&/g')") 2>/dev/null
  rm -f "$tls/$1.csr"
}

if ! complete; then
  rm -rf "$tls"
  mkdir -p "$tls"
  chmod 700 "$tls"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tls/ca.key" -out "$tls/ca.pem" -days 3650 \
    -subj "/CN=Tolvane Test CA" -addext basicConstraints=critical,CA:true \
    -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  # The real name, and localhost for proxies, which resolve the name themselves.
  leaf server "$host,localhost" 825
  leaf wronghost "wrong.tolvane.test" 825
  leaf expired "$host,localhost" -1
  # Trusted by nobody: signed by itself.
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tls/untrusted.key" -out "$tls/untrusted.pem" -days 825 \
    -subj "/CN=$host" -addext "subjectAltName=DNS:$host,DNS:localhost" 2>/dev/null
  openssl rand -hex 12 > "$tls/pass_phrase"
  chmod 600 "$tls"/*.key "$tls/pass_phrase"
fi

cat > "$dir/conf.d/server.conf" <<CONF
[server]
host = $host
port = 443
ca_file = $tls/ca.pem
[proxy]
pass_phrase = $(cat "$tls/pass_phrase")
CONF
chmod 600 "$dir/conf.d/server.conf"
