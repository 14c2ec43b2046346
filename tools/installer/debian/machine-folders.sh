# The note of the machine's folders the installation takes part in, one a
# line: "kept <folder> <mode> <owner> <group>", a folder the machine had
# before the first installation, and "made <folder>", one the installation
# made; the folders relative to the root. It goes with the purge.
folders="${DPKG_ROOT}/var/lib/Corvana Tessaly/machine-folders"
note_folder() {
    mkdir -p "${folders%/*}"
    if ! grep -qxF "$1" "$folders" 2>/dev/null; then
        echo "$1" >>"$folders"
    fi
}
# Before an action makes them: each folder the machine lacks.
note_missing_folders() {
    for folder in "$@"; do
        if [ ! -d "${DPKG_ROOT}/$folder" ]; then
            note_folder "made $folder"
        fi
    done
}
