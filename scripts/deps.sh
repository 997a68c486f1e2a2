# Sourceable: installs the Debian packages the project needs, only when missing.
# Runs `apt-get update` once, and only if something has to be installed.

VELBROOK_PACKAGES=(
  g++ cmake make pkg-config git openssl ca-certificates
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libssl-dev libmariadb-dev mariadb-server libicu-dev
  zlib1g-dev libbrotli-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev libvips-dev libwebp-dev libarchive-dev libstemmer-dev
)
# Only the test command needs these.
VELBROOK_TEST_PACKAGES=(
  python3 python3-aiosmtpd python3-feedparser chromium wrk nginx-light
  clang-format-14 clang-tidy-16 default-jre-headless hugo
)

# The local cluster (deploy/cluster) and its test need these too.
VELBROOK_CLUSTER_PACKAGES=(
  galera-4 galera-arbitrator-4 haproxy rsync stunnel4 socat curl iproute2 openssl
  vde2 nftables nghttp2-client
)

velbrook_install() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# Node.js may come from elsewhere than Debian (with its own npm): install
# Debian's only when the command is missing.
velbrook_install_node() {
  command -v node >/dev/null 2>&1 || velbrook_install nodejs
  command -v npm >/dev/null 2>&1 || velbrook_install npm
}
