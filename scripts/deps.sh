# Sourceable: installs the Debian packages the project needs, only when missing.
# Runs `apt-get update` once, and only if something has to be installed.

VELBROOK_PACKAGES=(
  g++ cmake make pkg-config git openssl ca-certificates
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libssl-dev libmariadb-dev mariadb-server
)
# Only the test command needs these.
VELBROOK_TEST_PACKAGES=(
  python3 python3-aiosmtpd chromium nodejs npm wrk nginx-light clang libclang-rt-14-dev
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
