#!/bin/sh
# The desktop entry is valid; in a private XDG data folder the file types compile, GEDCOM files and
# packages are recognised, and the desktop entry is the one that opens them.
set -eu
src="$1"
for tool in desktop-file-validate update-mime-database update-desktop-database; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (scripts/install-deps)"; exit 0
    fi
done
desktop-file-validate "$src/genorra.desktop"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
mkdir -p "$data/mime/packages" "$data/applications"
cp "$src/genorra-mime.xml" "$data/mime/packages/genorra.xml"
cp "$src/genorra.desktop" "$data/applications/genorra.desktop"
XDG_DATA_HOME="$data" update-mime-database "$data/mime"
update-desktop-database "$data/applications"
grep -q 'application/x-gedcom:\*\.ged' "$data/mime/globs2" || { echo "*.ged is not known"; exit 1; }
grep -q 'application/x-genorra-package:\*\.gnrpkg' "$data/mime/globs2" || { echo "*.gnrpkg is not known"; exit 1; }
grep -q 'application/x-genorra-package inode/directory' "$data/mime/subclasses" || { echo "packages are not folders"; exit 1; }
grep -q '^application/x-gedcom=.*genorra\.desktop' "$data/applications/mimeinfo.cache" || { echo ".ged does not open with genorra.desktop"; exit 1; }
grep -q '^x-scheme-handler/gnrfscallback=.*genorra\.desktop' "$data/applications/mimeinfo.cache" || { echo "no call-back handler"; exit 1; }
echo "desktop files OK"
