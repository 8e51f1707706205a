"""Chart pictures of the import corpus: a rendered chart page saved as PNG or
JPEG, turned slightly, or made to look like a phone photo of the printed page
(perspective, uneven light, softness and sensor noise), with OpenCV. Every
random choice comes from the item's seed."""

import math

import cv2
import numpy as np


def _rotate(image, degrees):
    h, w = image.shape[:2]
    matrix = cv2.getRotationMatrix2D((w / 2.0, h / 2.0), degrees, 1.0)
    cos, sin = abs(matrix[0, 0]), abs(matrix[0, 1])
    nw, nh = int(h * sin + w * cos), int(h * cos + w * sin)
    matrix[0, 2] += nw / 2.0 - w / 2.0
    matrix[1, 2] += nh / 2.0 - h / 2.0
    return cv2.warpAffine(image, matrix, (nw, nh), flags=cv2.INTER_LINEAR, borderValue=(255, 255, 255))


def _photo(image, rng):
    h, w = image.shape[:2]
    # The sheet lies on a darker table, seen a little from one side.
    pad = int(0.06 * max(w, h))
    table = tuple(int(v) for v in rng.integers(60, 120, size=3))
    canvas = cv2.copyMakeBorder(image, pad, pad, pad, pad, cv2.BORDER_CONSTANT, value=table)
    ch, cw = canvas.shape[:2]
    src = np.float32([[pad, pad], [pad + w, pad], [pad + w, pad + h], [pad, pad + h]])
    jitter = rng.uniform(-0.035, 0.035, size=(4, 2)) * np.float32([w, h])
    angle = math.radians(rng.uniform(-2.0, 2.0))
    centre = np.float32([cw / 2.0, ch / 2.0])
    rot = np.float32([[math.cos(angle), -math.sin(angle)], [math.sin(angle), math.cos(angle)]])
    dst = np.float32([(rot @ (p - centre)) + centre for p in src]) + jitter.astype(np.float32)
    matrix = cv2.getPerspectiveTransform(src, dst)
    warped = cv2.warpPerspective(canvas, matrix, (cw, ch), flags=cv2.INTER_LINEAR,
                                 borderMode=cv2.BORDER_CONSTANT, borderValue=table)
    # Light from one side, falling off towards the far corner.
    yy, xx = np.mgrid[0:ch, 0:cw].astype(np.float32)
    lx, ly = rng.uniform(0, cw), rng.uniform(0, ch)
    dist = np.sqrt((xx - lx) ** 2 + (yy - ly) ** 2) / math.hypot(cw, ch)
    light = (1.05 - 0.35 * dist)[..., None]
    tint = np.float32([1.0, rng.uniform(0.96, 1.0), rng.uniform(0.9, 0.98)])  # warm indoor light (BGR)
    lit = warped.astype(np.float32) * light * tint
    lit = cv2.GaussianBlur(lit, (0, 0), 0.8)
    lit += rng.normal(0.0, 3.0, size=lit.shape).astype(np.float32)
    return np.clip(lit, 0, 255).astype(np.uint8)


def finish_picture(png_in, out_path, axes, seed):
    """Writes the picture of one item from the rendered page."""
    rng = np.random.default_rng(seed)
    image = cv2.imread(png_in, cv2.IMREAD_COLOR)
    if image is None:
        raise RuntimeError("cannot read " + png_in)
    if axes.get("photo"):
        image = _photo(image, rng)
    elif axes.get("rotation"):
        image = _rotate(image, float(axes["rotation"]))
    if axes["format"] == "png":
        ok = cv2.imwrite(out_path, image, [cv2.IMWRITE_PNG_COMPRESSION, 6])
    else:
        ok = cv2.imwrite(out_path, image, [cv2.IMWRITE_JPEG_QUALITY, int(axes.get("quality", 85))])
    if not ok:
        raise RuntimeError("cannot write " + out_path)
