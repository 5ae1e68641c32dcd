"""Text PDFs full of personal data, for the redaction end-to-end tests and benchmarks: one value of
every category, each written once, with the label or mask it must come out as."""

import random

from reportlab.pdfgen import canvas

TERM = "Anita Rao"

# (category, the line as typed, the value in it, its label, its partial form)
VALUES = [
    ("names", f"Client: {TERM}", TERM, "[REDACTED]", "A. R."),
    ("account", "Account No: 1234 5678 9012", "1234 5678 9012", "[ACCOUNT]", "XXXX XXXX 9012"),
    ("card", "Card 4111 1111 1111 1111", "4111 1111 1111 1111", "[CARD]",
     "XXXX XXXX XXXX 1111"),
    ("govId", "PAN AAPPV8261K", "AAPPV8261K", "[PAN]", "XXXXXX261K"),
    ("email", "Mail anita.rao@example.com", "anita.rao@example.com", "[EMAIL]",
     "aXXX@example.com"),
    ("phone", "Phone +91 98765 43210", "+91 98765 43210", "[PHONE]", "XXXXXXXX3210"),
    ("dob", "Date of birth: 12/03/1985", "12/03/1985", "[DOB]", "XX/XX/1985"),
    ("address", "221 Baker Street\nSpringfield, IL 62704", "221 Baker Street\nSpringfield, IL 62704",
     "[ADDRESS]", "[ADDRESS] IL 62704"),
]
CATEGORIES = [v[0] for v in VALUES]


def redact_everything(**changes):
    """Redaction settings with every category hidden by its label and `TERM` listed."""
    return {"enabled": True, "style": "tags", "matter": "", "terms": [TERM], "findNames": False,
            **{c: "full" for c in CATEGORIES}, **changes}

FILLER = ("invoice harbour report summary quarterly balance payment statement delivery "
          "reference total amount period service").split()


def personal_pdf(path, pages=2, seed=0, lines_per_page=None):
    """Every value once, spread over the pages in order, between lines of filler words.
    `lines_per_page`: up to that many further value lines per page (other cards, phones, ...),
    as many as fit, for the benchmarks."""
    rng = random.Random(seed)
    c = canvas.Canvas(str(path), pagesize=(612, 792))
    per_page = -(-len(VALUES) // pages)
    for n in range(pages):
        y = 740
        c.setFont("Helvetica", 11)
        chunk = VALUES[n * per_page:(n + 1) * per_page]
        extra = [more_value(rng) for _ in range(lines_per_page or 0)]
        for _, line, *_ in chunk + [(None, e) for e in extra]:
            c.drawString(72, y, " ".join(rng.choice(FILLER) for _ in range(6)))
            y -= 16
            for part in line.split("\n"):
                c.drawString(72, y, part)
                y -= 16
            if y < 100:
                break   # a full page: the rest of the extra lines are left out
        c.showPage()
    c.save()
    return path


CARDS = ["4111 1111 1111 1111", "5555 5555 5555 4444", "3782 822463 10005", "6011111111111117"]


def more_value(rng):
    """A line with another value of a random category."""
    return rng.choice([
        lambda: f"Card {rng.choice(CARDS)}",
        lambda: f"Phone +1 202-456-{rng.randrange(1000, 9999)}",
        lambda: f"Mail user{rng.randrange(10000)}@example.org",
        lambda: f"Account No: {rng.randrange(10**9, 10**10)}",
        lambda: f"SSN 536-90-{rng.randrange(1000, 9999)}",
        lambda: f"Date of birth: {rng.randrange(1, 28)}/{rng.randrange(1, 12)}/19{rng.randrange(40, 99)}",
        lambda: "Aadhaar 2341 2341 2346",
        lambda: "IFSC SBIN0000300",
    ])()


def personal_scan(path, pages=1, seed=0, size=(2550, 3300)):
    """Image-only pages (300 dpi, letter size) with every value typed into the picture, and
    further value lines when there is room: what a scanner would make of the typed file."""
    import io

    import img2pdf
    from PIL import Image, ImageDraw, ImageFont

    rng = random.Random(seed)
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 44)
    images = []
    for n in range(pages):
        image = Image.new("L", size, 255)
        draw = ImageDraw.Draw(image)
        lines = []
        for _, line, *_ in VALUES:
            lines += line.split("\n")
        lines += [more_value(rng) for _ in range(12)]
        for i, line in enumerate(lines):
            draw.text((200, 200 + i * 110), line, font=font, fill=0)
        buffer = io.BytesIO()
        image.save(buffer, format="PNG", dpi=(300, 300))
        images.append(buffer.getvalue())
    with open(path, "wb") as f:
        f.write(img2pdf.convert(images))
    return path
