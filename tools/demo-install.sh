#!/usr/bin/env bash
# The inside of the demo (tools/demo.sh runs it in the private mount namespace): installs two plug-ins with the
# application given as $1 and lists what was installed.
set -u
if [ -z "${QVD_SANDBOX:-}" ]; then
  echo "demo-install.sh writes to /Library: run it through tools/demo.sh, which gives it a private namespace" >&2
  exit 2
fi
# The payload beside the application puts it in offline mode. Unpacking the payload into the download cache is
# the first step of the self-updater at start, which is not built yet: the demo does that step itself.
mkdir -p "/Library/Application Support/Quorvandel/cache"
unzip -q "$1/../.payload" -d "/Library/Application Support/Quorvandel/cache"
echo "$ Quorvandel Installer --quiet install --plugins BrightVerb,\"Tape Delay\" --auPath /Library/Audio/Plug-Ins/Components"
"$1/Contents/MacOS/Quorvandel Installer" --quiet install --plugins "BrightVerb,Tape Delay" \
    --auPath /Library/Audio/Plug-Ins/Components
status=$?
echo "exit status: $status"
echo
echo "Installed bundles:"
find /Library -name Info.plist -path "*/Contents/Info.plist" | sort | while read -r plist; do
  bundle=${plist%/Contents/Info.plist}
  version=$(grep -A1 CFBundleShortVersionString "$plist" | tail -1 | sed "s/.*<string>\(.*\)<\/string>.*/\1/")
  printf "  %-70s %s\n" "$bundle" "$version"
done
echo
echo "Additional files and presets:"
find "/Library/Application Support/Quorvandel/dependencies" "/Library/Application Support/Quorvandel/presets" \
     "$HOME/Library/Audio/Presets" -type f 2>/dev/null | sort | sed "s/^/  /"
exit $status
