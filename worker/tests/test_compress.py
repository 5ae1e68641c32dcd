"""Compress: real files through the real worker."""

import io
import os
import zlib

import pikepdf
import pytest

import pdfs
from conftest import run_worker

DEFAULTS = {"invalidateSignatures": False, "jpegQuality": 75, "preset": "balanced",
            "reduceColours": True, "removeMetadata": False, "removeThumbnails": True,
            "targetDpi": 150}


def compress(tmp_path, source, **options):
    output = tmp_path / f".{source.stem}_compressed.1.vrm-partial.pdf"
    result = run_worker({"tool": "compress", "input": str(source), "output": str(output),
                         "options": {**DEFAULTS, **options}})
    return result, output


@pytest.fixture(scope="module")
def photos(tmp_path_factory):
    return pdfs.image_pdf(tmp_path_factory.mktemp("photos") / "photos.pdf", pages=3)


@pytest.mark.parametrize("options, max_ratio, max_width", [
    ({"preset": "lossless"}, 0.95, 1600),
    ({"preset": "balanced"}, 0.05, 600),
    ({"preset": "strong"}, 0.05, 400),
    ({"preset": "custom", "targetDpi": 300, "jpegQuality": 90}, 0.2, 1200),
])
def test_image_heavy_file_gets_smaller_and_keeps_pages_text_and_links(
        tmp_path, photos, options, max_ratio, max_width):
    result, output = compress(tmp_path, photos, **options)
    assert result.code == 0, result.stdout
    assert os.path.getsize(output) < os.path.getsize(photos) * max_ratio
    assert pdfs.markers(output) == [1, 2, 3]
    assert result.extra["pageCount"] == 3
    assert result.of_type("stage")[0] == {"t": "stage", "desc": "Images", "total": 3,
                                          "unit": "page"}
    with pikepdf.open(output) as pdf:
        for page in pdf.pages:
            assert page.Annots[0].A.URI == "https://example.invalid/"
            (image,) = page.images.values()
            assert image.Width <= max_width


def test_already_tight_file_reports_no_savings_and_writes_nothing(tmp_path, photos):
    first, tight = compress(tmp_path, photos)
    assert first.code == 0
    again = tmp_path / "tight.pdf"
    os.rename(tight, again)
    result, output = compress(tmp_path, again)
    assert result.code == 6
    assert result.extra["inputSize"] == os.path.getsize(again)
    assert not output.exists()


def chart():
    from PIL import Image, ImageDraw
    image = Image.new("RGB", (1200, 900), "white")
    draw = ImageDraw.Draw(image)
    for i, colour in enumerate(["red", "navy", "green", "orange"]):
        draw.rectangle([100 + i * 250, 200, 300 + i * 250, 800], fill=colour)
    return image


CHART_COLOURS = {(255, 255, 255), (255, 0, 0), (0, 0, 128), (0, 128, 0), (255, 165, 0)}


@pytest.mark.parametrize("make_image, filter_, colour_space", [
    # Flat colours keep their exact colours, in a palette.
    (chart, pikepdf.Name.FlateDecode, pikepdf.Name.Indexed),
    # A grey photo (a scan) is a photo, though it has fewer than 256 grey levels.
    (lambda: pdfs.photo(1200, 900).convert("L"), pikepdf.Name.DCTDecode,
     pikepdf.Name.DeviceGray),
])
def test_image_kinds(tmp_path, make_image, filter_, colour_space):
    from reportlab.lib.utils import ImageReader
    from reportlab.pdfgen import canvas
    source = tmp_path / "image.pdf"
    c = canvas.Canvas(str(source))
    c.drawString(72, 750, "MARK-1")
    c.drawImage(ImageReader(make_image()), 72, 300, width=288, height=216)
    c.save()
    # Shown at 300 dpi: kept at its size, so only the encoding changes.
    result, output = compress(tmp_path, source, preset="custom", targetDpi=300)
    assert result.code == 0, result.stdout
    with pikepdf.open(output) as pdf:
        (image,) = pdf.pages[0].images.values()
        assert image.Filter == filter_
        space = image.ColorSpace
        assert (space[0] if isinstance(space, pikepdf.Array) else space) == colour_space
        assert image.Width == 1200
        if colour_space == pikepdf.Name.Indexed:
            pixels = pikepdf.PdfImage(image).as_pil_image().convert("RGB")
            assert {colour for _, colour in pixels.getcolors(16)} <= CHART_COLOURS


def banded_chart(seed=0):
    """A chart with a few hundred shades: too many for a palette of its own, few enough for
    pngquant."""
    from PIL import Image, ImageDraw
    image = Image.new("RGB", (1200, 900), "white")
    draw = ImageDraw.Draw(image)
    for i in range(600):
        draw.line([(i * 2, 0), (i * 2, 899)], fill=(i % 200, 40 + seed, 255 - i % 200), width=2)
    return image


def test_a_worker_killed_while_reducing_colours_leaves_nothing_in_the_temporary_folder(tmp_path):
    """A stop kills the worker outright; pngquant gets the pictures by pipes, so no copy of them is
    left behind in the system's temporary folder."""
    import json
    import signal
    import subprocess
    from conftest import PYTHON, WORKER
    from reportlab.lib.utils import ImageReader
    from reportlab.pdfgen import canvas
    source = tmp_path / "charts.pdf"
    c = canvas.Canvas(str(source))
    for page in range(4):
        c.drawImage(ImageReader(banded_chart(seed=page)), 72, 300, width=288, height=216)
        c.showPage()
    c.save()
    temp = tmp_path / "temp"
    temp.mkdir()
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env.update(TMPDIR=str(temp), PYTHONDONTWRITEBYTECODE="1", PYTHONUNBUFFERED="1")
    request = {"tool": "compress", "input": str(source), "output": str(tmp_path / ".c.1.vrm-partial.pdf"),
               "options": {**DEFAULTS, "preset": "custom", "targetDpi": 300}}
    proc = subprocess.Popen([PYTHON, WORKER, "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            env=env, cwd="/", start_new_session=True)
    proc.stdin.write(json.dumps(request).encode())
    proc.stdin.close()
    for line in proc.stdout:
        message = json.loads(line)
        if message["t"] == "progress" and 1 <= message["current"] < 4:
            break  # the first page's image is done; the others are on their way
    os.killpg(proc.pid, signal.SIGKILL)
    proc.wait()
    assert list(temp.iterdir()) == []


def test_unusable_inputs(tmp_path):
    text = pdfs.text_pdf(tmp_path / "text.pdf", 3)
    cases = [
        (pdfs.encrypt(text, tmp_path / "locked.pdf"), {}, 8),
        (pdfs.truncate(text, tmp_path / "cut.pdf"), {}, 2),
        (pdfs.sign(text, tmp_path / "signed.pdf"), {}, 20),
    ]
    for source, options, code in cases:
        result, output = compress(tmp_path, source, **options)
        assert result.code == code, (source, result.stdout)
        assert not output.exists()


def test_signed_file_is_compressed_when_allowed_and_loses_its_signature(tmp_path, photos):
    signed = pdfs.sign(photos, tmp_path / "signed.pdf")
    result, output = compress(tmp_path, signed, invalidateSignatures=True)
    assert result.code == 0
    assert result.logs("WARNING")
    with pikepdf.open(output) as pdf:
        assert not pdf.Root.AcroForm.Fields
        # The link stays; the signature's widget goes.
        assert [a.Subtype for a in pdf.pages[0].Annots] == [pikepdf.Name.Link]


def test_metadata_removed_unless_pdfa(tmp_path):
    source = pdfs.text_pdf(tmp_path / "titled.pdf", 1, title="Quarterly report")
    result, output = compress(tmp_path, source, removeMetadata=True)
    assert result.code == 0
    with pikepdf.open(output) as pdf:
        assert "/Title" not in pdf.docinfo
    with pikepdf.open(source) as pdf:
        with pdf.open_metadata() as meta:
            meta["dc:title"] = "Quarterly report"
            meta["pdfaid:part"] = "2"
            meta["pdfaid:conformance"] = "B"
        pdf.save(tmp_path / "pdfa.pdf")
    result, output = compress(tmp_path, tmp_path / "pdfa.pdf", removeMetadata=True)
    assert result.code == 0
    with pikepdf.open(output) as pdf:
        assert pdf.docinfo.get("/Title") == "Quarterly report"


def image_page_pdf(path, image, **entries):
    """One page showing `image` (a Pillow image, stored as Flate unless `entries` give the
    stream's data and filter) at about 400 dpi over a red square: a mask that is lost or
    inverted colours show in a rendering."""
    pdf = pikepdf.new()
    data = entries.pop("data", None)
    stream = pikepdf.Stream(pdf, data if data is not None else zlib.compress(image.tobytes()))
    stream.Type, stream.Subtype = pikepdf.Name.XObject, pikepdf.Name.Image
    stream.Width, stream.Height = image.size
    stream.BitsPerComponent = 8
    stream.ColorSpace = pikepdf.Name({"RGB": "/DeviceRGB", "CMYK": "/DeviceCMYK"}[image.mode])
    stream.Filter = entries.pop("Filter", pikepdf.Name.FlateDecode)
    for key, value in entries.items():
        stream[f"/{key}"] = value
    page = pdf.add_blank_page(page_size=(432, 360))
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=stream))
    page.Contents = pdf.make_stream(b"1 0 0 rg 72 72 288 216 re f q 288 0 0 216 72 72 cm /Im0 Do Q")
    pdf.save(path)
    return path


def mask_for(size):
    """Opaque on the left half, transparent on the right."""
    from PIL import Image
    mask = Image.new("L", size, 0)
    mask.paste(255, (0, 0, size[0] // 2, size[1]))
    return mask


def rendering(path):
    import subprocess
    from PIL import Image
    root = f"{path}-page"
    subprocess.run(["pdftoppm", "-r", "40", "-png", "-singlefile", str(path), root], check=True)
    with Image.open(root + ".png") as image:
        return image.convert("RGB")


def mean_difference(a, b):
    from PIL import ImageChops, ImageStat
    return max(ImageStat.Stat(ImageChops.difference(a, b)).mean)


def cmyk_jpeg_inverted(photo):
    """A CMYK JPEG as Adobe's tools write it: inverted samples, with a /Decode that turns them
    back. Pillow writes CMYK JPEGs inverted, so its output is that already."""
    buffer = io.BytesIO()
    photo.save(buffer, "JPEG", quality=95)
    return buffer.getvalue()


@pytest.mark.parametrize("kind", ["smask and mask", "cmyk flate", "cmyk jpeg with decode"])
def test_masked_and_cmyk_images_are_recompressed_and_look_the_same(tmp_path, kind):
    source = tmp_path / "source.pdf"
    photo = pdfs.photo(1600, 1200)
    if kind == "smask and mask":
        with pikepdf.open(image_page_pdf(tmp_path / "plain.pdf", photo)) as pdf:
            image = pdf.pages[0].Resources.XObject.Im0
            smask = pikepdf.Stream(pdf, zlib.compress(mask_for(photo.size).tobytes()))
            smask.Type, smask.Subtype = pikepdf.Name.XObject, pikepdf.Name.Image
            smask.Width, smask.Height = photo.size
            smask.ColorSpace, smask.BitsPerComponent = pikepdf.Name.DeviceGray, 8
            smask.Filter = pikepdf.Name.FlateDecode
            image.SMask = smask
            # A colour key that readers ignore beside the /SMask.
            image.Mask = pikepdf.Array([0, 10, 0, 10, 0, 10])
            pdf.save(source)
    elif kind == "cmyk flate":
        image_page_pdf(source, photo.convert("CMYK"))
    else:
        cmyk = photo.convert("CMYK")
        image_page_pdf(source, cmyk, data=cmyk_jpeg_inverted(cmyk), Filter=pikepdf.Name.DCTDecode,
                       Decode=pikepdf.Array([1, 0] * 4))
    before = rendering(source)

    result, output = compress(tmp_path, source)
    assert result.code == 0, result.stdout
    assert result.extra["imagesChanged"] == 1
    with pikepdf.open(output) as pdf:
        image = pdf.pages[0].Resources.XObject.Im0
        assert image.Filter == pikepdf.Name.DCTDecode
        assert image.Width < 1600
        assert "/Mask" not in image
        if kind == "smask and mask":
            assert image.SMask.Width == image.Width
        else:
            assert image.ColorSpace == pikepdf.Name.DeviceCMYK
            assert ("/Decode" in image) == (kind == "cmyk jpeg with decode")
    # Lost masks or inverted colours differ by a hundred levels or more.
    assert mean_difference(before, rendering(output)) < 6
