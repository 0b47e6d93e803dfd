#!/bin/sh
# Makes the certificates the tunnel tests use, in directory $1:
#   ca.pem                      the test trust anchor
#   server.pem, server.key      a server certificate issued by it (loopback names and addresses)
#   other-ca.pem, other-server.pem, other-server.key      the same from an unrelated CA
#   public-ca.pem, public-server.pem, public-server.key   a stand-in for a public CA, which a
#                               test installs as the system's trusted directory
#   public-dir/                 public-ca.pem under its hash name, as the system keeps them
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"
quiet() { "$@" >/dev/null 2>&1 || { echo "make_test_pki: $* failed" >&2; "$@"; exit 1; }; }

for ca in ca other-ca public-ca; do
  quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$ca.key" -out "$ca.pem" -days 30 \
    -subj "/CN=natsim $ca" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign
done
issue() {  # issue <ca> <name> [extra SAN]
  quiet openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$2.key" -out "$2.csr" -subj "/CN=natsim $2"
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    "${3:-}" > "$2.ext"
  quiet openssl x509 -req -in "$2.csr" -CA "$1.pem" -CAkey "$1.key" -CAcreateserial -out "$2.pem" -days 30 \
    -extfile "$2.ext"
  rm -f "$2.csr" "$2.ext"
}
issue ca server ",IP:10.213.0.2"
issue other-ca other-server
issue public-ca public-server
mkdir -p public-dir
cp public-ca.pem "public-dir/$(openssl x509 -hash -noout -in public-ca.pem).0"
