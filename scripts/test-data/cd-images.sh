#!/usr/bin/env bash
# cd-images.sh DIR: the ISO 9660 images of the drives' CD-ROM LUNs (genisoimage).
#   DIR/cd/vardex-PID.iso   one per product (3100 3111 5104 5304 6000): a version.ini the
#                           drive scan admits and one on-drive manager program, the
#                           version.ini's name in a different case on each (Joliet and
#                           Rock Ridge names)
#   DIR/cd/plain-names.iso  the same files with ISO 9660 names only (VERSION.INI;1)
# An image is made again only when what it should hold changed (its .recipe file).
set -euo pipefail
dir=$1
out=$dir/cd
mkdir -p "$out"

# make_image NAME VOLUME-ID XORRISO-OPTIONS INI-NAME BUILD PROGRAM
make_image() {
  local name=$1 volid=$2 options=$3 ini=$4 build=$5 program=$6
  local recipe="$volid|$options|$ini|$build|$program|2"
  if [ -f "$out/$name.iso" ] && [ "$(cat "$out/$name.iso.recipe" 2>/dev/null)" = "$recipe" ]; then
    return
  fi
  local tmp
  tmp=$(mktemp -d "$out/.$name.XXXXXX")
  mkdir "$tmp/root"
  printf 'SpecialBuildNo: %s\r\nDescription: Vardex secure drive software\r\nVersion Number: 4.2.%s\r\n' \
    "$build" "$build" > "$tmp/root/$ini"
  printf 'On-drive manager stand-in for tests and the demo.\n' > "$tmp/root/$program"
  # shellcheck disable=SC2086
  if ! genisoimage -quiet $options -V "$volid" -o "$tmp/image.iso" "$tmp/root" 2> "$tmp/log"; then
    cat "$tmp/log" >&2
    rm -rf "$tmp"
    exit 1
  fi
  mv "$tmp/image.iso" "$out/$name.iso"
  printf '%s' "$recipe" > "$out/$name.iso.recipe"
  rm -rf "$tmp"
}

make_image vardex-3100 VARDEX3100 "-J -r" VERSION.INI 12 OVDT3.exe
make_image vardex-3111 VARDEX3111 "-J -r" version.ini 14 OVDProS.exe
make_image vardex-5104 VARDEX5104 "-J -r" Version.Ini 20 OVDLProS.exe
make_image vardex-5304 VARDEX5304 "-J -r" version.INI 24 OVDTouch.exe
make_image vardex-6000 VARDEX6000 "-J -r" VERSION.ini 30 OVDH.exe
make_image plain-names PLAINNAMES "-iso-level 2" version.ini 12 OVDTouchLT3.exe
