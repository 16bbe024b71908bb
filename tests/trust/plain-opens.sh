#!/usr/bin/env bash
# plain-opens.sh SOURCE_DIR: fails when a deliverable's code outside platform/ opens, makes
# or examines a file or folder by path other than through the platform's trusted open, so
# that the next key file cannot slip past the door (platform/TrustedFile.h,
# platform/PathSettings.h, platform/CoordinationFolder.h). Tests and tools are not
# deliverables and are not looked at. What stays is allowed below, one entry a use, each
# with why; an entry that no longer matches anything fails too, so the list stays true.
set -u
root=$1
cd "$root" || exit 1

# The forms that reach a file by its path: stdio, streams, the system calls, directory
# walks, std::filesystem's calls that look at or change what a path names, Qt's files, the
# loader, programs started by path, and the platform's own openers that take a bare path
# without the trust rules.
pattern='\b(fopen|freopen|fdopen|open|open64|openat|creat|opendir|dlopen|popen|system|posix_spawnp?|exec[lv]p?e?|execveat)[[:space:]]*\(|std::(i|o)?fstream|\bfstream\b|std::filesystem::(exists|status|symlink_status|is_[a-z_]+|file_size|last_write_time|copy|copy_file|copy_symlink|create_directory|create_directories|create_symlink|create_directory_symlink|create_hard_link|remove|remove_all|rename|resize_file|permissions|read_symlink|canonical|weakly_canonical|directory_iterator|recursive_directory_iterator|space|hard_link_count|equivalent)\b|\bQ(File|Dir|SaveFile|TemporaryFile)\b|RegularFile::Open\(|ReplacingFile [a-zA-Z_]+\([^,]*\)'

# Allowed: FILE|TEXT (TEXT a fixed part of the line).
allowed=(
  # A Qt resource compiled into the program (":/..."), no file on any disk.
  'app/Tolvane.cpp|QFile file(":/qss/Tolvane.qss")'
  'app/Tolvane.cpp|file.open(QIODevice::ReadOnly)'
  'app/Tolvane.cpp|#include <QFile>'
  # A callable of the slot table named open; no file.
  'families/disk/SlotTable.h|= open();'
  # The file to hash is the caller's, named by the caller at each call, no setting.
  'sdk/crypto/CSHA2.cpp|std::fopen(path, "rb")'
  # The formatter's image file is the caller's: a file to write an image into, no setting.
  'sdk/formatter/ImageFileSink.cpp|std::filesystem::exists(file, ec)'
  'sdk/formatter/ImageFileSink.cpp|std::ofstream(file, std::ios::binary)'
  'sdk/formatter/ImageFileSink.cpp|std::filesystem::file_size(file, ec)'
  'sdk/formatter/ImageFileSink.cpp|std::filesystem::resize_file(file, wanted, ec)'
  'sdk/formatter/ImageFileSink.cpp|std::fstream stream(file'
  'sdk/formatter/ImageFileSink.cpp|ImageFileSink::ImageFileSink(std::fstream file'
  'sdk/formatter/ImageFileSink.h|#include <fstream>'
  'sdk/formatter/ImageFileSink.h|ImageFileSink(std::fstream file'
  'sdk/formatter/ImageFileSink.h|std::fstream file_;'
  # The CD image to sign and the signature file to write are the caller's, named at each
  # call: the image is opened as a regular file only, the signature replaced, never
  # written through a link (platform/ReplacingFile.h).
  'sdk/services/CdImageSigner.cpp|platform::RegularFile::Open(imagePath'
  'sdk/services/CdImageSigner.cpp|platform::ReplacingFile out(signaturePath)'
  # The existence test of the client's helpers, on a path its caller gives (no setting).
  'client/FileUtils.cpp|std::filesystem::exists(path, ec)'
)

status=0
hits=$(grep -rnE "$pattern" --include='*.cpp' --include='*.h' app client frame sdk families hiddenapi usbscan |
  grep -v '^app/resources/DrawImages.cpp:')  # a tool that draws the dialog's pictures at build time
used=()
while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  file=${hit%%:*}
  text=${hit#*:*:}
  # Comments name these calls without making them.
  case "${text#"${text%%[![:space:]]*}"}" in //*) continue ;; esac
  ok=0
  for i in "${!allowed[@]}"; do
    entry=${allowed[$i]}
    if [ "$file" = "${entry%%|*}" ] && [[ "$text" == *"${entry#*|}"* ]]; then
      ok=1
      used[i]=1
    fi
  done
  if [ "$ok" = 0 ]; then
    echo "opened by path, not through the platform's trusted open: $hit"
    status=1
  fi
done <<<"$hits"
for i in "${!allowed[@]}"; do
  if [ -z "${used[i]:-}" ]; then
    echo "allowed but no longer there: ${allowed[$i]}"
    status=1
  fi
done
exit $status
