# Helpers shared by the install tests (install_consume.sh,
# install_static.sh); sourced, not run.
# shellcheck shell=sh

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# installed_in MANIFEST DESTDIR SCRATCH FOLDER...: the installation whose
# manifest is MANIFEST (cmake --install writes install_manifest.txt into
# the build folder: each file's path as the installed system has it,
# without DESTDIR) put its files into the FOLDERs (the prefix and any
# folder given absolute) and nowhere else, under DESTDIR if that is not
# empty; and there are no other files there (under the whole of DESTDIR,
# if given): no rule installed elsewhere, none left a file it does not
# report.  SCRATCH is a folder for the helper's own files.
installed_in() {
  manifest="$1" destdir="$2" scratch="$3"
  shift 3
  [ -s "$manifest" ] || fail "$manifest lists no installed file"
  if awk 'BEGIN { for (i = 2; i < ARGC; i++) dirs[i] = ARGV[i] "/"; ARGC = 2 }
      { for (i in dirs) if (index($0, dirs[i]) == 1) next; print }' "$manifest" "$@" | grep .; then
    fail "the files above were installed outside $*"
  fi
  awk -v root="$destdir" '{ print root $0 }' "$manifest" | sort -u > "$scratch/installed.want"
  if [ -n "$destdir" ]; then
    find "$destdir" ! -type d
  else
    for folder; do
      [ ! -d "$folder" ] || find "$folder" ! -type d
    done
  fi | sort -u > "$scratch/installed.found"
  if ! cmp -s "$scratch/installed.want" "$scratch/installed.found"; then
    diff "$scratch/installed.want" "$scratch/installed.found" >&2 || true
    fail "the files installed ('>') are not those the installation reports ('<')"
  fi
}

# staged ROOT PATH: where a file the installation names PATH lies while it
# is staged under DESTDIR=ROOT: PATH itself when it lies there already (a
# .pc file's ${pcfiledir}, a moved CMake package's prefix), else under ROOT.
staged() {
  case "$2" in
  "$1"/*) echo "$2" ;;
  *) echo "$1$2" ;;
  esac
}

# staged_pc_flags ROOT PC_FILE INCLUDEDIR LIBDIR: the flags that
# pkg-config gives for the staged PC_FILE, with their folders staged
# (staged), after checking that they name the include folder INCLUDEDIR
# and the library folder LIBDIR (by whatever path) and the library.
staged_pc_flags() {
  pc_flags="$(PKG_CONFIG_PATH="" PKG_CONFIG_LIBDIR="${2%/*}" PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 \
    PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 pkg-config --cflags --libs tarn_sealsum)" ||
    fail "pkg-config cannot read $2"
  # shellcheck disable=SC2086
  set -- "$1" "$2" "$3" "$4" $pc_flags
  if ! { [ $# -eq 7 ] && [ "${5#-I}" != "$5" ] && [ "${6#-L}" != "$6" ] && [ "$7" = -ltarn_sealsum ] &&
    [ "$(realpath -e "$(staged "$1" "${5#-I}")")" = "$(realpath "$1$3")" ] &&
    [ "$(realpath -e "$(staged "$1" "${6#-L}")")" = "$(realpath "$1$4")" ]; }; then
    fail "pkg-config gives '$pc_flags' for the header in $3 and the library in $4: $(cat "$2")"
  fi
  echo "-I$(staged "$1" "${5#-I}") -L$(staged "$1" "${6#-L}") $7"
}

# restage_cmake_package ROOT PACKAGE_DIR PREFIX LIBDIR INCLUDEDIR: a
# CMake package of absolute folders, staged under DESTDIR=ROOT, names
# them as the files will have them, not where they lie now: those names,
# and only those, are put under ROOT in its files, so that a consumer
# finds the staged files through it exactly where it names the right
# folders.  LIBDIR and INCLUDEDIR are the folders in full.
restage_cmake_package() {
  cat > "$1.restage.cmake" <<'EOF'
file(GLOB files "${PACKAGE}/TarnwickTargets*.cmake")
foreach(file IN LISTS files)
  file(READ "${file}" text)
  string(REPLACE "\"${LIBDIR}/" "\"${ROOT}${LIBDIR}/" text "${text}")
  string(REPLACE "\"${INCLUDEDIR}\"" "\"${ROOT}${INCLUDEDIR}\"" text "${text}")
  string(REPLACE "set(_IMPORT_PREFIX \"${PREFIX}\")" "set(_IMPORT_PREFIX \"${ROOT}${PREFIX}\")" text "${text}")
  file(WRITE "${file}" "${text}")
endforeach()
EOF
  cmake -DROOT="$1" -DPACKAGE="$2" -DPREFIX="$3" -DLIBDIR="$4" -DINCLUDEDIR="$5" -P "$1.restage.cmake"
  rm -f "$1.restage.cmake"
}
