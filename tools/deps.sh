#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages (run as root).
set -euo pipefail

packages=(
    build-essential cmake pkg-config git patch ccache
    juce-modules-source juce-tools dpf-source
    libgtest-dev libgmock-dev
    libcurl4-gnutls-dev
    libexpat1-dev
    libfontconfig1-dev libfreetype-dev
    xvfb xauth libxtst6
    fonts-dejavu-core
    # A font with Chinese, Japanese and Korean characters, for the tests of names in those scripts.
    fonts-wqy-zenhei
)

# The build fetches the Barlow fonts with npm; Debian's npm only where none is installed.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
