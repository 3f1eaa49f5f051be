# `cmake --install` into a prefix, then the prefix moved: the tree has the documented layout, its
# programs run from the new place with no environment at all (run paths relative to themselves, the
# plug-in found in the installed plug-in folder), and hosts build against it with find_package and
# with pkg-config.
source "$(dirname "$0")/lib.bash" "$@"

quiet_ok "cmake --install" cmake --install "$build" --prefix "$work/first"
mv "$work/first" "$work/moved" || fail "cannot move the installed tree"
P=$work/moved
lib=lib/$multiarch
plugin=$P/$lib/ymap/plugins/libymap_ietf_nacm.so

# ---- layout
for file in bin/ymap-nacm bin/ymap-nacm-gen "$lib/libymap_host.so.1" "$lib/libymap_host.so" \
    "$lib/ymap/plugins/libymap_ietf_nacm.so" include/ymap/yfw_map.h include/ymap/ymap_ietf_nacm.h include/ymap/ymap_records.h \
    include/ymap/ymap_host/host.hpp include/ymap/ymap_host/locate.hpp \
    "$lib/cmake/ymap_ietf_nacm/ymap_ietf_nacmConfig.cmake" "$lib/pkgconfig/ymap-ietf-nacm.pc" \
    share/man/man1/ymap-nacm.1.gz share/man/man1/ymap-nacm-gen.1.gz share/doc/ymap-ietf-nacm/README.md \
    share/doc/ymap-ietf-nacm/copyright share/doc/ymap-ietf-nacm/examples/ietf-policy.xml \
    share/doc/ymap-ietf-nacm-dev/examples/consumer/CMakeLists.txt; do
    [ -e "$P/$file" ] || fail "not installed: $file"
done
for module in "$src"/yang/*.yang; do
    cmp -s "$module" "$P/share/yang/modules/ymap/$(basename "$module")" || fail "YANG module not installed: $module"
done
for file in include/ymap/ymap_frame.h include/ymap/ymap_native_walk.h share/lintian \
    share/doc/ymap-ietf-nacm/changelog.Debian.gz; do
    [ ! -e "$P/$file" ] || fail "installed, though private or only for the Debian packages: $file"
done
for program in "$P"/bin/*; do
    name=$(basename "$program")
    page=$P/share/man/man1/$name.1.gz
    [ -f "$page" ] || fail "$name has no man page"
    zcat "$page" | groff -man -Tutf8 -ww -z >"$work/groff.out" 2>&1
    [ -s "$work/groff.out" ] && { cat "$work/groff.out" >&2; fail "groff warns about the man page of $name"; }
done

# ---- run paths: none outside the file's own folder
find "$P" -type f | while read -r file; do
    readelf -h "$file" >/dev/null 2>&1 || continue
    readelf -d "$file" | grep -E '\((RPATH|RUNPATH)\)' | grep -oE '\[[^]]*\]' | tr -d '[]' | tr ':' '\n' |
        while read -r entry; do
            case $entry in
            '$ORIGIN' | '$ORIGIN/'*) ;;
            *) echo "${file#"$P"/}: run path $entry" ;;
            esac
        done
done >"$work/runpaths"
[ -s "$work/runpaths" ] && { cat "$work/runpaths" >&2; fail "run paths that do not move with the tree"; }

# ---- the programs, from the moved tree, with no environment
quiet_ok "ymap-nacm --version" env -i "$P/bin/ymap-nacm" --version
grep -qx "plug-in: $plugin" "$work/out" || fail "--version does not name the installed plug-in $plugin: $(cat "$work/out")"
translates_examples "moved tree" "$P/bin" "$P/share/doc/ymap-ietf-nacm/examples"

# The device, when built: it starts from the moved tree with its defaults (the installed plug-in and
# YANG modules), listens, and stops on SIGTERM with status 0.
if [ -x "$P/bin/ymap-nacmd" ]; then
    ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" && ssh-keygen -q -t ed25519 -N '' -f "$work/alice" ||
        fail "cannot make keys for the device"
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    mkdir -p "$work/datastore"
    env -i "$P/bin/ymap-nacmd" --listen "127.0.0.1:$port" --datastore "$work/datastore" \
        --host-key "$work/host_key" --user "alice=$work/alice.pub" 2>"$work/device.err" &
    device=$!
    for _ in $(seq 100); do
        grep -q "listening on 127.0.0.1:$port" "$work/device.err" && break
        kill -0 "$device" 2>/dev/null || break
        sleep 0.1
    done
    grep -q "listening on 127.0.0.1:$port" "$work/device.err" ||
        { kill "$device" 2>/dev/null; fail "the installed device does not start: $(cat "$work/device.err")"; }
    kill -TERM "$device"
    wait "$device" || fail "the installed device did not stop cleanly on SIGTERM: $(cat "$work/device.err")"
fi
# explain finds YANG modules in the installed folder first: a module that only the tree holds.
cat >"$P/share/yang/modules/ymap/example-lab.yang" <<'YANG'
module example-lab { yang-version 1.1; namespace "urn:example:lab"; prefix lab; rpc reset-lab; }
YANG
env -i "$P/bin/ymap-nacm" explain "$P/share/doc/ymap-ietf-nacm/examples/ietf-policy.xml" --user nobody \
    --op exec --rpc example-lab:reset-lab >"$work/out" 2>"$work/err"
rc=$?
[ $rc -eq 1 ] && [ ! -s "$work/err" ] && grep -qx "deny: no rule matched, and exec-default is deny" "$work/out" ||
    fail "explain with a module of the installed folder: exit $rc, $(cat "$work/out" "$work/err")"
rm "$P/share/yang/modules/ymap/example-lab.yang"

# Without the installed plug-in: a plug-in next to the program is taken, else both places are named.
mv "$plugin" "$work/plugin.so"
env -i "$P/bin/ymap-nacm" --version >"$work/out" 2>"$work/err"
rc=$?
[ $rc -eq 4 ] && [ ! -s "$work/out" ] || fail "--version without a plug-in: exit $rc, output $(cat "$work/out")"
grep -qF "error: cannot load the plug-in: found neither $P/bin/../$lib/ymap/plugins/libymap_ietf_nacm.so nor $P/bin/libymap_ietf_nacm.so" "$work/err" ||
    fail "--version without a plug-in does not name where it looked: $(cat "$work/err")"
cp "$work/plugin.so" "$P/bin/libymap_ietf_nacm.so"
quiet_ok "ymap-nacm --version, plug-in next to it" env -i "$P/bin/ymap-nacm" --version
grep -qx "plug-in: $P/bin/libymap_ietf_nacm.so" "$work/out" || fail "plug-in next to the program not taken: $(cat "$work/out")"
rm "$P/bin/libymap_ietf_nacm.so"
mv "$work/plugin.so" "$plugin"

# ---- a host built against the moved tree: the installed example consumer, with find_package ...
consumer=$P/share/doc/ymap-ietf-nacm-dev/examples/consumer
quiet_ok "configure the consumer" env -u CMAKE_PREFIX_PATH cmake -S "$consumer" -B "$work/consumer" \
    -DCMAKE_PREFIX_PATH="$P" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
grep -qx "ymap_ietf_nacm_DIR:PATH=$P/$lib/cmake/ymap_ietf_nacm" "$work/consumer/CMakeCache.txt" ||
    fail "find_package did not find the moved tree: $(grep ymap_ietf_nacm_DIR "$work/consumer/CMakeCache.txt")"
cmake --build "$work/consumer" >"$work/build.out" 2>&1 || { cat "$work/build.out" >&2; fail "the consumer does not build"; }
quiet_ok "the consumer (find_package)" env -i "$work/consumer/ymap-consumer" "$P/share/doc/ymap-ietf-nacm/examples/ietf-policy.xml"
"$P/bin/ymap-nacm-gen" strip "$work/out" >"$work/consumer.xml"
same_data "the consumer's native edit" "$P/bin/ymap-nacm-gen" "$P/share/doc/ymap-ietf-nacm/examples/native-config.xml" "$work/consumer.xml"

# ... and with pkg-config.
export PKG_CONFIG_PATH=$P/$lib/pkgconfig
plugindir=$(pkg-config --variable=plugindir ymap-ietf-nacm) || fail "pkg-config does not know ymap-ietf-nacm"
[ "$(realpath "$plugindir")" = "$(dirname "$plugin")" ] || fail "pkg-config plugindir $plugindir is not the installed plug-in folder"
read -ra flags <<<"$(pkg-config --cflags --libs ymap-ietf-nacm)"
libdir=$(pkg-config --variable=libdir ymap-ietf-nacm)
quiet_ok "build the consumer with pkg-config" c++ -std=c++17 -Wall -Wextra -Werror -o "$work/consumer-pc" \
    "$consumer/consumer.cpp" "${flags[@]}" -Wl,-rpath,"$libdir"
quiet_ok "the consumer (pkg-config)" env -i "$work/consumer-pc" --plugin "$plugindir/libymap_ietf_nacm.so" \
    "$P/share/doc/ymap-ietf-nacm/examples/ietf-policy.xml"
"$P/bin/ymap-nacm-gen" strip "$work/out" >"$work/consumer-pc.xml"
same_data "the pkg-config consumer's native edit" "$P/bin/ymap-nacm-gen" "$P/share/doc/ymap-ietf-nacm/examples/native-config.xml" "$work/consumer-pc.xml"
echo "installed tree: layout, run paths, programs from the moved tree, consumers with find_package and pkg-config"
