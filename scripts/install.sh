#!/usr/bin/env bash
# Sets up the machine, builds both bundles and installs them into ~/.vst3,
# where Linux VST3 hosts look for plug-ins.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh

destination="${HOME}/.vst3"
mkdir -p "$destination"
for bundle in build/*_artefacts/Release/VST3/*.vst3; do
    name="$(basename "$bundle")"
    rm -rf "${destination:?}/$name"
    cp -R "$bundle" "$destination/"
    echo "installed $destination/$name"
done
