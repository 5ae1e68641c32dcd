"""Compress: recompresses images to the chosen resolution and quality and tidies the file's
structure. Content streams are never rewritten, so text, links, forms and pages stay as they are."""

import io
import math
import os
import shutil
import subprocess
import zlib
from dataclasses import dataclass

import pikepdf
from PIL import Image, ImageChops

from .pdf import drop_signatures, is_signed, open_pdf
from .protocol import InvalidInput, NothingToDo, OutputError, Signed, reason


@dataclass(frozen=True)
class ImagePolicy:
    dpi: int
    quality: int
    reduce_colours: bool


# (dpi, JPEG quality, flat-colour reduction); lossless leaves every image as it is.
PRESETS = {
    "lossless": None,
    "balanced": ImagePolicy(150, 75, True),
    "strong": ImagePolicy(100, 50, True),
}

# An image is scaled down only when it is clearly sharper than needed: a few percent above the
# target would cost quality for almost no saving.
_DOWNSAMPLE_MARGIN = 1.2
# Re-encoding a JPEG that keeps its size loses quality again; only a real saving is worth it.
_JPEG_REENCODE_GAIN = 0.8
_MIN_PIXELS = 64 * 64
_MAX_FORM_DEPTH = 12
_PNGQUANT_MAX_COLOURS = 4096
_FLAT_GREY_LEVELS = 16
_SIMPLE_SPACES = {"/DeviceRGB": 3, "/DeviceGray": 1, "/DeviceCMYK": 4}
_MODES = {1: "L", 3: "RGB", 4: "CMYK"}
_UNSUPPORTED_FILTERS = {"/JBIG2Decode", "/CCITTFaxDecode", "/JPXDecode"}


def run(request, out):
    source = request.path("input")
    target = request.path("output")
    options = request.options
    policy = image_policy(options)

    pdf = open_pdf(source)
    with pdf:
        _check_signature(pdf, options, out)
        pages = len(pdf.pages)
        changed = _images(pdf, policy, out)
        _tidy(pdf, options, out)
        _saving(pdf, target, out)
    return _savings(source, target, pages, changed)


def _check_signature(pdf, options, out):
    if not is_signed(pdf):
        return
    if not options.get("invalidateSignatures"):
        raise Signed("This file is digitally signed")
    drop_signatures(pdf)
    out.warning("The compressed copy no longer carries the document's digital signature")


def _images(pdf, policy, out):
    """Recompresses the images the policy asks for; the number changed."""
    pages = len(pdf.pages)
    out.stage("Images", total=pages, unit="page")
    if policy is None:
        out.progress(pages, pages)
        return 0
    return _recompress_images(pdf, policy, out)


def _tidy(pdf, options, out):
    if options.get("removeThumbnails", True):
        _remove_thumbnails(pdf)
    if options.get("removeMetadata"):
        _remove_metadata(pdf, out)
    try:
        pdf.remove_unreferenced_resources()
    except (pikepdf.PdfError, RuntimeError):
        pass  # an unparsable content stream: its page keeps all its resources


def _saving(pdf, target, out):
    out.stage("Saving", total=100)
    pikepdf.settings.set_flate_compression_level(9)
    try:
        pdf.save(target, object_stream_mode=pikepdf.ObjectStreamMode.generate,
                 compress_streams=True, recompress_flate=True,
                 progress=lambda percent: out.progress(percent, 100))
    except OSError as e:
        raise OutputError(f"Could not write the output: {reason(e)}")


def _savings(source, target, pages, changed):
    """The sizes before and after; a copy that is no smaller is deleted and the file skipped."""
    before = os.path.getsize(source)
    after = os.path.getsize(target)
    extra = {"pageCount": pages, "imagesChanged": changed, "inputSize": before,
             "outputSize": after}
    if after >= before:
        os.unlink(target)
        raise NothingToDo("Already optimized", extra=extra)
    return extra


def image_policy(options):
    preset = options.get("preset", "balanced")
    if preset == "custom":
        return ImagePolicy(_clamp(options.get("targetDpi"), 36, 600, 150),
                           _clamp(options.get("jpegQuality"), 10, 95, 75),
                           bool(options.get("reduceColours", True)))
    if preset not in PRESETS:
        raise InvalidInput(f"Unknown compression preset “{preset}”")
    return PRESETS[preset]


def _clamp(value, low, high, default):
    if not isinstance(value, (int, float)) or isinstance(value, bool) or not math.isfinite(value):
        return default
    return int(min(max(round(value), low), high))


# -- where images are shown ---------------------------------------------------------------------

def _multiply(m, n):
    """m × n for PDF matrices (a b c d e f)."""
    a, b, c, d, e, f = m
    A, B, C, D, E, F = n
    return (a * A + b * C, a * B + b * D, c * A + d * C, c * B + d * D,
            e * A + f * C + E, e * B + f * D + F)


_IDENTITY = (1.0, 0.0, 0.0, 1.0, 0.0, 0.0)


def _image_placements(pdf):
    """Each image XObject drawn by a page (or a form on it) → (image, lowest dpi it is shown
    at, first page). The lowest dpi belongs to its largest placement, which must stay sharp."""
    images = {}
    for index, page in enumerate(pdf.pages):
        _walk(page.obj, _inherited(page.obj, "/Resources"), _IDENTITY, images, index, 0)
    return images


def _inherited(node, key):
    """A page attribute, which may sit on a parent node of the page tree."""
    for _ in range(64):
        if not isinstance(node, pikepdf.Dictionary):
            return None
        if key in node:
            return node[key]
        node = node.get("/Parent")
    return None


def _walk(owner, resources, ctm, images, page_index, depth):
    xobjects = resources.get("/XObject") if isinstance(resources, pikepdf.Dictionary) else None
    if not _may_draw_images(xobjects):
        return  # text and vector pages: nothing to find, so their content is not read
    try:
        # Only the operators that place images; qpdf drops the rest before Python sees them.
        instructions = pikepdf.parse_content_stream(owner, "q Q cm Do")
    except (pikepdf.PdfError, RuntimeError, ValueError):
        return  # a damaged content stream: its images are left alone
    stack = []
    for operands, operator in instructions:
        op = str(operator)
        if op == "q":
            stack.append(ctm)
        elif op == "Q":
            if stack:
                ctm = stack.pop()
        elif op == "cm" and len(operands) == 6:
            try:
                ctm = _multiply(tuple(float(x) for x in operands), ctm)
            except (TypeError, ValueError):
                pass
        elif op == "Do" and operands:
            xobj = xobjects.get(str(operands[0]))
            if not isinstance(xobj, pikepdf.Stream):
                continue
            subtype = xobj.get("/Subtype")
            if subtype == pikepdf.Name.Image:
                _record(xobj, ctm, images, page_index)
            elif subtype == pikepdf.Name.Form and depth < _MAX_FORM_DEPTH:
                matrix = xobj.get("/Matrix")
                try:
                    inner = tuple(float(x) for x in matrix) if matrix is not None else _IDENTITY
                except (TypeError, ValueError):
                    inner = _IDENTITY
                if len(inner) != 6:
                    inner = _IDENTITY
                _walk(xobj, xobj.get("/Resources", resources), _multiply(inner, ctm),
                      images, page_index, depth + 1)


def _may_draw_images(xobjects):
    """Whether content with these XObjects can show an image: one of them is an image, or a
    form (whose own content is looked at when it is drawn)."""
    if not isinstance(xobjects, pikepdf.Dictionary):
        return False
    for _, value in xobjects.items():
        if isinstance(value, pikepdf.Stream) and \
                value.get("/Subtype") in (pikepdf.Name.Image, pikepdf.Name.Form):
            return True
    return False


def _record(image, ctm, images, page_index):
    if not image.is_indirect:
        return
    a, b, c, d, _, _ = ctm
    width_pt, height_pt = math.hypot(a, b), math.hypot(c, d)
    try:
        width, height = int(image.Width), int(image.Height)
    except (AttributeError, TypeError, ValueError):
        return
    if width_pt <= 0 or height_pt <= 0:
        return
    dpi = min(width / (width_pt / 72), height / (height_pt / 72))
    known = images.get(image.objgen)
    if known is None:
        images[image.objgen] = [image, dpi, page_index]
    else:
        known[1] = min(known[1], dpi)


# -- recompressing ------------------------------------------------------------------------------

def _recompress_images(pdf, policy, out):
    images = sorted(_image_placements(pdf).values(), key=lambda item: item[2])
    pages = len(pdf.pages)
    changed = 0
    kept = 0
    for image, dpi, page_index in images:
        out.progress(page_index, pages)
        scale = policy.dpi / dpi if dpi > policy.dpi * _DOWNSAMPLE_MARGIN else 1.0
        try:
            if _recompress(pdf, image, scale, policy):
                changed += 1
        except (pikepdf.PdfError, OSError, ValueError, RuntimeError,
                NotImplementedError, pikepdf.UnsupportedImageTypeError) as e:
            # One image that can't be decoded is kept as it is; the rest still shrink.
            kept += 1
            if kept <= 3:
                out.info(f"Kept an image on page {page_index + 1} unchanged: {e}")
    out.progress(pages, pages)
    if kept > 3:
        out.info(f"Kept {kept} images unchanged that couldn't be decoded")
    if changed:
        out.info(f"Recompressed {changed} image{'s' if changed != 1 else ''}")
    return changed


def _filters(stream):
    value = stream.get("/Filter")
    if value is None:
        return []
    if isinstance(value, pikepdf.Array):
        return [str(v) for v in value]
    return [str(value)]


def _channels(colour_space):
    """1, 3 or 4 (CMYK) for the colour spaces that are recompressed, else None."""
    if isinstance(colour_space, pikepdf.Name):
        return _SIMPLE_SPACES.get(str(colour_space))
    if isinstance(colour_space, pikepdf.Array) and len(colour_space) == 2 and \
            colour_space[0] == pikepdf.Name.ICCBased:
        n = colour_space[1].get("/N")
        return int(n) if n in (1, 3, 4) else None
    return None


def _supported(image):
    if image.get("/ImageMask", False):
        return False
    # Readers ignore /Mask when there is an /SMask, which is resized with the image.
    if "/Mask" in image and "/SMask" not in image:
        return False
    # CMYK samples are kept as they are stored, so that their /Decode (often an inverting one
    # for Adobe's CMYK JPEGs) still applies; other images are read through it.
    if "/Decode" in image and _channels(image.get("/ColorSpace")) != 4:
        return False
    if image.get("/BitsPerComponent") != 8:
        return False
    if any(f in _UNSUPPORTED_FILTERS for f in _filters(image)):
        return False
    if _channels(image.get("/ColorSpace")) is None:
        return False
    smask = image.get("/SMask")
    if smask is not None and (not isinstance(smask, pikepdf.Stream) or "/Matte" in smask):
        return False
    return int(image.Width) * int(image.Height) >= _MIN_PIXELS


def _recompress(pdf, image, scale, policy):
    if not _supported(image):
        return False
    channels = _channels(image.ColorSpace)
    pil = _cmyk_samples(image) if channels == 4 else pikepdf.PdfImage(image).as_pil_image()
    if pil is None or pil.mode != _MODES[channels]:
        return False
    original = len(image.read_raw_bytes())
    was_jpeg = _filters(image) == ["/DCTDecode"]

    resized = scale < 1.0
    if resized:
        size = (max(1, round(pil.width * scale)), max(1, round(pil.height * scale)))
        pil = pil.resize(size, Image.LANCZOS)

    encoded = _encode(pil, policy)
    if encoded is None:
        return False
    data, kind, palette = encoded
    limit = original * (_JPEG_REENCODE_GAIN if was_jpeg and not resized and kind == "jpeg"
                        else 1.0)
    if len(data) >= limit:
        return False

    new_smask = None
    if resized and "/SMask" in image:
        new_smask = _resized_mask(pdf, image.SMask, pil.size)
        if new_smask is None:
            return False

    base = image.ColorSpace
    if kind == "jpeg":
        image.write(data, filter=pikepdf.Name.DCTDecode)
        image.ColorSpace = base
    elif kind == "palette":
        image.write(data, filter=pikepdf.Name.FlateDecode)
        image.ColorSpace = pikepdf.Array([pikepdf.Name.Indexed, base, len(palette) // 3 - 1,
                                          pikepdf.String(palette)])
    else:
        image.write(data, filter=pikepdf.Name.FlateDecode)
        image.ColorSpace = base
    image.Width, image.Height = pil.width, pil.height
    image.BitsPerComponent = 8
    for key in ("/DecodeParms", "/Interpolate", "/Mask"):
        if key in image:
            del image[key]
    if new_smask is not None:
        image.SMask = new_smask
    return True


def _cmyk_samples(image):
    """A CMYK image's samples as stored, before its /Decode. Pillow reads and writes CMYK JPEGs
    by Adobe's inverted convention, while PDF readers take a JPEG's samples as they stand: the
    samples of a JPEG are turned back here, and again when one is written."""
    width, height = int(image.Width), int(image.Height)
    if _filters(image) == ["/DCTDecode"]:
        with Image.open(io.BytesIO(image.read_raw_bytes())) as jpeg:
            if jpeg.mode != "CMYK" or jpeg.size != (width, height):
                return None
            return ImageChops.invert(jpeg)
    data = image.read_bytes()
    if len(data) < width * height * 4:
        return None
    return Image.frombytes("CMYK", (width, height), data[:width * height * 4])


def _encode(pil, policy):
    """(data, "jpeg" | "palette" | "flate", palette) for the image's pixels, or None."""
    if pil.mode == "CMYK":
        if pil.getcolors(256) is not None:
            return zlib.compress(pil.tobytes(), 9), "flate", None
        buffer = io.BytesIO()
        ImageChops.invert(pil).save(buffer, "JPEG", quality=policy.quality, optimize=True)
        return buffer.getvalue(), "jpeg", None
    if pil.mode == "RGB" and policy.reduce_colours:
        colours = pil.getcolors(256)
        if colours is not None:
            exact = _exact_palette(pil, colours)
            if exact is not None:
                return exact
        if pil.getcolors(_PNGQUANT_MAX_COLOURS) is not None:
            quantised = _pngquant(pil)
            if quantised is not None:
                return quantised
    if _is_flat(pil):
        # Flat colours (a chart, line art, a scan of text): JPEG would blur the edges.
        return zlib.compress(pil.tobytes(), 9), "flate", None
    buffer = io.BytesIO()
    pil.save(buffer, "JPEG", quality=policy.quality, optimize=True)
    return buffer.getvalue(), "jpeg", None


def _is_flat(pil):
    # Every grey image has at most 256 levels; only a few mean line art rather than a photo.
    return pil.getcolors(256 if pil.mode == "RGB" else _FLAT_GREY_LEVELS) is not None


def _exact_palette(pil, colours):
    """The image as indices into its own colours; no pixel changes."""
    flat = [value for _, colour in colours for value in colour]
    holder = Image.new("P", (1, 1))
    holder.putpalette(flat + flat[:3] * (256 - len(colours)))
    indexed = pil.quantize(palette=holder, dither=Image.Dither.NONE)
    palette = bytes(flat)
    if max(indexed.getextrema()) >= len(colours):
        return None
    return zlib.compress(indexed.tobytes(), 9), "palette", palette


def _pngquant(pil):
    """The image through pngquant by pipes: no copy of the user's pictures ever lands in a
    temporary folder that a stop or a crash would leave behind."""
    program = shutil.which("pngquant")
    if program is None:
        return None
    source = io.BytesIO()
    pil.save(source, "PNG", compress_level=1)
    try:
        done = subprocess.run([program, "--quality=70-95", "--speed=3", "-"], input=source.getvalue(),
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=300)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if done.returncode != 0 or not done.stdout:
        return None  # the quality could not be kept with 256 colours: a photo after all
    with Image.open(io.BytesIO(done.stdout)) as quant:
        quant.load()
        if quant.mode != "P" or "transparency" in quant.info:
            return None
        palette = quant.getpalette()[: 3 * (max(quant.getdata()) + 1)]
        return zlib.compress(quant.tobytes(), 9), "palette", bytes(palette)


def _resized_mask(pdf, smask, size):
    if smask.get("/BitsPerComponent") != 8 or "/Decode" in smask:
        return None
    mask = pikepdf.PdfImage(smask).as_pil_image()
    if mask.mode != "L":
        return None
    mask = mask.resize(size, Image.LANCZOS)
    stream = pikepdf.Stream(pdf, zlib.compress(mask.tobytes(), 9))
    stream.Type = pikepdf.Name.XObject
    stream.Subtype = pikepdf.Name.Image
    stream.Width, stream.Height = size
    stream.ColorSpace = pikepdf.Name.DeviceGray
    stream.BitsPerComponent = 8
    stream.Filter = pikepdf.Name.FlateDecode
    return stream


def _remove_thumbnails(pdf):
    for page in pdf.pages:
        if "/Thumb" in page.obj:
            del page.obj["/Thumb"]


def _remove_metadata(pdf, out):
    if _claims_pdfa(pdf):
        out.info("Metadata kept: PDF/A files require it")
        return
    if "/Info" in pdf.trailer:
        del pdf.trailer["/Info"]
    if "/Metadata" in pdf.Root:
        del pdf.Root["/Metadata"]


def _claims_pdfa(pdf):
    try:
        with pdf.open_metadata(set_pikepdf_as_editor=False, update_docinfo=False) as meta:
            return bool(meta.get("pdfaid:part"))
    except Exception:
        return False
