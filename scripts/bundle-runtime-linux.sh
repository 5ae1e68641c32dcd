#!/usr/bin/env bash
# Assembles the worker runtime from Debian's own packages, by symbolic links:
#   DEST/python/bin/python3            -> /usr/bin/python3.11
#   DEST/python/lib/python3.11         -> /usr/lib/python3.11 (standard library)
#   DEST/python/lib/python3/dist-packages -> /usr/lib/python3/dist-packages
#   DEST/bin/{tesseract,gs,qpdf,...}   -> /usr/bin/...
#   DEST/tessdata                      -> Tesseract's data folder (whole: OCR needs configs/)
# There is deliberately no python/local/: pip packages under /usr/local must not leak in.
# Never `python3` from PATH: on developer machines that can be another interpreter.
#
# The worker folder beside DEST (resources/worker/) gets its bytecode here, compiled by the
# runtime's own interpreter on every run: the workers may not write bytecode, so without it each
# job would compile the worker's modules again. The bytecode is checked against a hash of its
# source at every import, so a source changed after this step is never run from stale bytecode.
#
#   scripts/bundle-runtime-linux.sh [DEST]    (default: build/bin/resources/runtime)
#
# The runtime is built beside DEST, checked with exactly the workers' environment and only
# then renamed into place, so a failed run never leaves half a runtime. Running it again
# when DEST is already up to date changes nothing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:-$root/build/bin/resources/runtime}
marker_name=.bundle-runtime-linux

case $dest in
  "" | / ) echo "bundle-runtime-linux: refusing destination '$dest'" >&2; exit 2 ;;
esac
case $dest in
  /*) ;;
  *) dest=$PWD/$dest ;;
esac
dest=${dest%/}
if [ -e "$dest" ] && [ ! -f "$dest/$marker_name" ]; then
  echo "bundle-runtime-linux: $dest exists and was not made by this script; not touching it" >&2
  exit 2
fi

apt_line="apt-get install -y python3.11 python3-numpy tesseract-ocr tesseract-ocr-eng tesseract-ocr-osd ocrmypdf python3-pikepdf python3-pil python3-pypdf python3-pdfminer python3-img2pdf python3-stdnum python3-phonenumbers fonts-dejavu-core ghostscript qpdf pngquant poppler-utils"
missing() {
  echo "bundle-runtime-linux: missing $1" >&2
  echo "Install the runtime's packages with:" >&2
  echo "  $apt_line" >&2
  exit 1
}

python_bin=/usr/bin/python3.11
stdlib=/usr/lib/python3.11
dist=/usr/lib/python3/dist-packages
[ -x "$python_bin" ] || missing "$python_bin"
[ -f "$stdlib/os.py" ] || missing "$stdlib"
[ -d "$dist" ] || missing "$dist"

tessdata=
for d in /usr/share/tesseract-ocr/*/tessdata; do
  if [ -f "$d/eng.traineddata" ]; then tessdata=$d; fi
done
[ -n "$tessdata" ] || missing "Tesseract's English language data"

required_tools=(tesseract gs qpdf pngquant pdftotext pdftoppm pdfinfo)
optional_tools=(unpaper jbig2)
tools=()
for t in "${required_tools[@]}"; do
  [ -x "/usr/bin/$t" ] || missing "/usr/bin/$t"
  tools+=("$t")
done
for t in "${optional_tools[@]}"; do
  if [ -x "/usr/bin/$t" ]; then tools+=("$t"); fi
done

# The plan: every link, one a line. It is kept in the marker, so an unchanged runtime
# is recognised without rebuilding it.
plan="python/bin/python3 $python_bin
python/lib/python3.11 $stdlib
python/lib/python3/dist-packages $dist
tessdata $tessdata"
for t in "${tools[@]}"; do
  plan+=$'\n'"bin/$t /usr/bin/$t"
done

links_resolve() {
  local dir=$1 name target
  while read -r name target; do
    [ "$(readlink "$dir/$name")" = "$target" ] && [ -e "$dir/$name" ] || return 1
  done <<<"$plan"
}

# The workers' own environment: the caller's, without PYTHONPATH, with the runtime's pairs.
worker_env() {
  local r=$1
  shift
  env -u PYTHONPATH \
    PATH="$r/bin${PATH:+:$PATH}" PYTHONHOME="$r/python" PYTHONNOUSERSITE=1 \
    PYTHONDONTWRITEBYTECODE=1 PYTHONUTF8=1 PYTHONUNBUFFERED=1 \
    TESSDATA_PREFIX="$r/tessdata" OMP_THREAD_LIMIT=1 "$@"
}

compile_worker() {
  local worker_dir
  worker_dir=$(dirname "$dest")/worker
  [ -f "$worker_dir/vrm_worker.py" ] || return 0
  # Bytecode of modules that are gone is dropped with the rest.
  find "$worker_dir" -name __pycache__ -type d -prune -exec rm -rf -- {} +
  worker_env "$dest" env -u PYTHONDONTWRITEBYTECODE "$dest/python/bin/python3" -m compileall \
    -q --invalidation-mode checked-hash "$worker_dir" >/dev/null ||
    { echo "bundle-runtime-linux: could not compile $worker_dir" >&2; exit 1; }
  echo "bundle-runtime-linux: compiled $worker_dir"
}

if [ -f "$dest/$marker_name" ] && [ "$(cat "$dest/$marker_name")" = "$plan" ] && links_resolve "$dest"; then
  echo "bundle-runtime-linux: $dest is up to date"
  compile_worker
  exit 0
fi

parent=$(dirname "$dest")
mkdir -p "$parent"
tmp=$(mktemp -d "$parent/.runtime-bundle.XXXXXX")
chmod 755 "$tmp"
old=
cleanup() {
  rm -rf -- "$tmp"
  if [ -n "$old" ]; then rm -rf -- "$old"; fi
}
trap cleanup EXIT

while read -r name target; do
  mkdir -p "$tmp/$(dirname "$name")"
  ln -s "$target" "$tmp/$name"
done <<<"$plan"
mkdir -p "$tmp/bin"

check() {
  local out
  if ! out=$("$@" 2>&1); then
    echo "bundle-runtime-linux: check failed: $*" >&2
    echo "$out" >&2
    missing "a package the workers need"
  fi
  printf '%s\n' "$out"
}

versions=$(check worker_env "$tmp" "$tmp/python/bin/python3" -c '
import sys
import pikepdf, PIL, ocrmypdf, numpy, pypdf, pdfminer, img2pdf, stdnum, phonenumbers
assert sys.prefix.endswith("/python"), sys.prefix
print("ocrmypdf", ocrmypdf.__version__, "pikepdf", pikepdf.__version__)')
tesseract_version=$(check worker_env "$tmp" "$tmp/bin/tesseract" --version | head -n 1)
case $tesseract_version in
  "tesseract "*) ;;
  *) echo "bundle-runtime-linux: unexpected tesseract --version: $tesseract_version" >&2; exit 1 ;;
esac
langs=$(check worker_env "$tmp" "$tmp/bin/tesseract" --list-langs | tail -n +2 | tr '\n' ' ')
case " $langs " in
  *" eng "*) ;;
  *) missing "Tesseract's English language data (tesseract --list-langs: $langs)" ;;
esac

printf '%s\n' "$plan" >"$tmp/$marker_name"
if [ -e "$dest" ]; then
  old=$parent/.runtime-old.$$
  mv -T -- "$dest" "$old"
fi
mv -T -- "$tmp" "$dest"
echo "bundle-runtime-linux: $dest"
echo "  $versions, $tesseract_version"
echo "  languages: $langs"
compile_worker
