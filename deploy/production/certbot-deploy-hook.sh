#!/bin/sh
# certbot's deploy hook on the edge machine, installed as
# /etc/letsencrypt/renewal-hooks/deploy/haproxy: after each issue or renewal,
# certificate chain and key go into the one file HAProxy reads (VB_CERT),
# and HAProxy reloads it without dropping a connection.
set -eu
: "${RENEWED_LINEAGE:?run by certbot}"
dir=/etc/haproxy/certs
name=$(basename "$RENEWED_LINEAGE")
umask 077
mkdir -p "$dir"
cat "$RENEWED_LINEAGE/fullchain.pem" "$RENEWED_LINEAGE/privkey.pem" >"$dir/$name.pem.new"
mv "$dir/$name.pem.new" "$dir/$name.pem"
systemctl reload haproxy
