#!/usr/bin/env bash
# The installer's main job on its built-in demo: builds the program, makes a small catalogue (a runtime, plug-ins in
# several formats, presets, additional files, a content pack and a preview release), puts it beside the application
# as its offline payload, and runs the real program unattended to install two plug-ins. Everything happens in a
# private mount namespace with fresh /Library, /tmp and ~/Library (as root), so the machine's own folders are never
# touched; what was installed is listed before the namespace goes away.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/bootstrap.sh
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-demo --target installer qvd-sandbox qvd-democatalogue

app="$PWD/build-demo/Quorvandel Installer.app"
catalogue=$(mktemp -d)
trap 'rm -rf "$catalogue"' EXIT
build-demo/sdk/tests/support/qvd-democatalogue "$catalogue"
# The payload holds the server's files as the download cache keeps them: by file name.
rm -f build-demo/.payload
(cd "$catalogue/files/releases" && zip -q -r "$catalogue/payload.zip" .)
mv "$catalogue/payload.zip" build-demo/.payload

build-demo/sdk/tests/support/qvd-sandbox tools/demo-install.sh "$app"
