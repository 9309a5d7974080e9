#!/usr/bin/env bash
# Builds the .deb in BUILD_DIR, installs it with dpkg, checks the installed launcher and
# binaries, then removes the package again (unless it was installed before the check).
#   packaging/check-deb.sh BUILD_DIR
# Needs root (or sudo) and the Debian packages file, dpkg-dev, desktop-file-utils, appstream and
# man-db, which ./dev.sh deb installs.
set -euo pipefail
build_dir=${1:?usage: packaging/check-deb.sh BUILD_DIR}
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# What CPack and the checks below call, with the Debian package that has it.
tools=(file:file dpkg-shlibdeps:dpkg-dev desktop-file-validate:desktop-file-utils appstreamcli:appstream man:man-db)
[ ${#sudo[@]} -eq 0 ] || tools+=(sudo:sudo)
missing=()
for tool in "${tools[@]}"; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "check-deb.sh needs these Debian packages: ${missing[*]} (./dev.sh deb installs them)" >&2
    exit 1
fi

cmake --build "$build_dir"
if ! log=$(cd "$build_dir" && cpack -G DEB 2>&1); then
    echo "$log" >&2
    exit 1
fi
deb=$(ls -t "$build_dir"/pelloran_*.deb | head -n 1)
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Section Depends Recommends
# Without a CJK font, Japanese and Chinese values would be drawn as boxes.
dpkg-deb --field "$deb" Recommends | grep -q 'fonts-wqy-microhei' ||
    { echo "the package recommends no CJK font" >&2; exit 1; }

was_installed=no
dpkg-query -W -f='${Status}' pelloran 2>/dev/null | grep -q 'install ok installed' && was_installed=yes
cleanup() {
    if [ "$was_installed" = no ]; then
        "${sudo[@]}" dpkg --remove pelloran >/dev/null
    fi
}
"${sudo[@]}" dpkg --install "$deb" >/dev/null
trap cleanup EXIT

desktop-file-validate /usr/share/applications/pelloran.desktop
appstreamcli validate --no-net --no-color /usr/share/metainfo/pelloran.metainfo.xml >/dev/null
/usr/bin/pelloran-cli --help >/dev/null
man -w pelloran-cli >/dev/null
status=0
QT_QPA_PLATFORM=offscreen timeout 2 /usr/bin/pelloran >/dev/null 2>&1 || status=$?
# timeout's 124 means the editor was still running, which is what a working launcher does.
if [ "$status" -ne 124 ]; then
    echo "pelloran ended with status $status instead of running" >&2
    exit 1
fi
echo "The .deb installs, validates and starts."
