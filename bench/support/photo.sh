# shellcheck shell=bash
# Sourced by the photo benchmarks in bench/.
#
#   make_photo <width> <height> <out.jpg> <scratch folder>
#
# A photo-like JPEG (quality 92, 4:2:0): gradients with grain, so that it has
# a realistic size.
make_photo() {
  local width=$1 height=$2 out=$3 scratch=$4
  python3 - "$width" "$height" "$scratch/photo.ppm" <<'PY'
import random, sys
w, h, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
random.seed(1)
grain = bytes(random.randrange(0, 24) for _ in range(w * 3 + 4096))
with open(path, "wb") as f:
    f.write(b"P6 %d %d 255\n" % (w, h))
    ramp = bytes((x * 255 // w) for x in range(w) for _ in range(3))
    for y in range(h):
        off = (y * 131) % 4096
        row = bytes((a + b + (y * 255 // h)) & 255 for a, b in zip(ramp, grain[off:off + w * 3]))
        f.write(row)
PY
  cjpeg -quality 92 -sample 2x2 -outfile "$out" "$scratch/photo.ppm"
}
