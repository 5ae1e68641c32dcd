#!/usr/bin/env bash
# OCR throughput of the worker against the ocrmypdf command on the same generated scans, with
# the same parallelism: `files` documents at once, `jobs` Tesseract threads each.
# Usage: ocr_vs_direct.sh [count] [files] [jobs] (defaults 20, 2, 2).
# Needs Debian's python3 with ocrmypdf, Pillow and img2pdf, and tesseract on PATH.
set -euo pipefail

count=${1:-20}
files=${2:-2}
jobs=${3:-2}
root=$(cd "$(dirname "$0")/../.." && pwd)
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$python" - "$work" "$count" <<'PY'
import io, random, sys
import img2pdf
from PIL import Image, ImageDraw, ImageFont

work, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(11)
font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 40)
vocabulary = ("invoice account harbour report summary quarterly customer balance payment "
              "statement delivery address reference total amount period service").split()
for n in range(count):
    pages = []
    for _ in range(1 + n % 3):
        image = Image.new("L", (2480, 3508), 255)  # A4 at 300 dpi
        draw = ImageDraw.Draw(image)
        for line in range(40):
            words = " ".join(rng.choice(vocabulary) for _ in range(rng.randrange(4, 9)))
            draw.text((150, 150 + line * 80), words, font=font, fill=0)
        buffer = io.BytesIO()
        image.save(buffer, format="PNG", dpi=(300, 300))
        pages.append(buffer.getvalue())
    with open(f"{work}/in-{n:03d}.pdf", "wb") as f:
        f.write(img2pdf.convert(pages))
PY
pages=$("$python" -c "
import glob, pikepdf, sys
print(sum(len(pikepdf.open(p).pages) for p in glob.glob(sys.argv[1] + '/in-*.pdf')))" "$work")

worker_one() {
  local input=$1
  printf '{"input":"%s","options":{"jobs":%d,"language":["eng"],"mode":"skip","optimize":1,"output_type":"auto","pdfa_backend":"internal","rasterizer":"pypdfium","rotate_pages":false},"output":"%s","redact":{"enabled":false},"scratch":null,"tool":"ocr"}' \
    "$input" "$jobs" "${input%.pdf}.worker.vrm-partial.pdf" |
    OMP_THREAD_LIMIT=1 "$python" "$root/worker/vrm_worker.py" - >/dev/null
}
direct_one() {
  local input=$1
  OMP_THREAD_LIMIT=1 "$python" -m ocrmypdf -q --skip-text --output-type pdfa --optimize 1 \
    --jobs "$jobs" "$input" "${input%.pdf}.direct.pdf"
}
export -f worker_one direct_one
export python root jobs

run() {
  local start end
  start=$(date +%s.%N)
  ls "$work"/in-*.pdf | xargs -P "$files" -I{} bash -c "$1 {}"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

direct=$(run direct_one)
worker=$(run worker_one)
printf 'documents %d, pages %d, %d files at once, %d threads each\n' "$count" "$pages" "$files" "$jobs"
awk -v p="$pages" -v d="$direct" -v w="$worker" 'BEGIN {
  printf "ocrmypdf  %8.2f s  %6.2f pages/s\n", d, p / d
  printf "worker    %8.2f s  %6.2f pages/s\n", w, p / w
  printf "throughput ratio (worker / ocrmypdf): %.3f\n", d / w
}'
