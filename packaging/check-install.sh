#!/bin/sh
# An installed copy finds every library it links in its own folders, not in the build folder, and has
# the movie module beside the core library, where the core looks for it.
set -eu
cmake="$1"
build="$2"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" > /dev/null
status=0
for f in "$prefix"/bin/genorra "$prefix"/lib*/lib*.so.0; do
    resolved=$(env -u LD_LIBRARY_PATH ldd "$f")
    if echo "$resolved" | grep -q "not found"; then
        echo "$f: $(echo "$resolved" | grep "not found" | tr -s ' \t' ' ')"
        status=1
    fi
    if echo "$resolved" | grep -F -q "$build/"; then
        echo "$f loads from the build folder: $(echo "$resolved" | grep -F "$build/" | tr -s ' \t' ' ')"
        status=1
    fi
done
core=$(ls "$prefix"/lib*/libGenorraCore.so.0)
if [ ! -e "$(dirname "$core")/libGenorraVideoCodecs.so" ]; then
    echo "no movie module beside $core"
    status=1
fi
[ "$status" -eq 0 ] && echo "installed copy OK"
exit "$status"
