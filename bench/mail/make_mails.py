#!/usr/bin/python3
"""Writes the benchmark's 1,000 mails into DIR as NNNN.eml with Python's email package,
in the shapes a studio's inbox holds: customer replies in plain text, HTML only, ISO-8859-9
quoted-printable and Windows-1254 base64, Turkish encoded subjects, quoted earlier mails,
newsletters, automatic replies, and every 20th mail a photo of 1 MB attached. Prints the
sender of each mail, one per line, in file order."""
import os
import random
import sys
from email.message import EmailMessage
from email.mime.application import MIMEApplication
from email.mime.image import MIMEImage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.utils import formatdate, make_msgid

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(16)
names = ["Ayşe Yılmaz", "İpek Işık", "Çağla Öztürk", "Gülşen Şahin", "Irmak Doğan", "Ömer Çelik"]
venues = ["Çırağan Sarayı", "Boğaziçi Gül Salonu", "İzmir Kordon Düğün Bahçesi", "Ankara Işıklar Konağı"]
quote = ("\n\nFoto Ayna <studio@example.test>, 1 Haz 2026 Pzt, 10:00 tarihinde şunu yazdı:\n"
         + "".join("> Düğün fotoğraflarınız hazır, bağlantı {}.\n".format(i) for i in range(30)))
photo = bytes(rng.getrandbits(8) for _ in range(1 << 20))


def text(i):
    return ("Merhaba, {} tarihli {} düğünümüzün fotoğrafları ve videosu ne zaman teslim edilir? "
            "Albüm için seçtiğimiz kareleri de iletmek istiyoruz. Teşekkürler, {}").format(
        "{} Haziran 2026".format(1 + i % 28), venues[i % len(venues)], names[i % len(names)])


def headers(m, i, sender, subject):
    m["From"] = "{} <{}>".format(names[i % len(names)], sender)
    m["To"] = "studio@example.test"
    m["Subject"] = subject
    m["Date"] = formatdate(1780000000 + i * 60)
    m["Message-ID"] = make_msgid(domain="example.org")
    return m


for i in range(1000):
    sender = "musteri{}@example.org".format(i)
    shape = i % 8
    body = text(i)
    if i % 20 == 19:
        m = MIMEMultipart("mixed")
        m.attach(MIMEText(body + quote, "plain", "utf-8"))
        m.attach(MIMEImage(photo, "jpeg", name="IMG_{:04}.jpg".format(i)))
        subject = "Düğün fotoğrafımız"
    elif shape == 0:
        m = MIMEMultipart("alternative")
        m.attach(MIMEText(body + "\n\nOn Mon, 1 Jun 2026 at 10:00, Foto Ayna <studio@example.test> wrote:\n> eski", "plain", "utf-8"))
        m.attach(MIMEText("<html><body><p>" + body + "</p></body></html>", "html", "utf-8"))
        subject = "Re: Düğün fotoğrafları"
    elif shape == 1:
        m = MIMEText("<html><body><div><b>Merhaba</b>,<br>" + body + "</div></body></html>", "html", "utf-8")
        subject = "Albüm"
    elif shape == 2:
        m = MIMEText(body + quote, "plain", "iso-8859-9")
        subject = "Teslim tarihi"
    elif shape == 3:
        m = MIMEText(body, "plain", "windows-1254")
        subject = "Çekim günü"
    elif shape == 4:
        m = MIMEText(body + quote, "plain", "utf-8")
        subject = "Gelin ve damat: {} — {}".format(names[i % 6], venues[i % 4])
    elif shape == 5:
        sender = "haber{}@kampanya-ornek.com".format(i)
        m = MIMEText("<html><body>" + "<p>Yaz indirimi başladı! Albüm ve fotoğraf baskısında %40</p>" * 20 + "</body></html>", "html", "utf-8")
        m["List-Unsubscribe"] = "<mailto:cik@kampanya-ornek.com>"
        m["Precedence"] = "bulk"
        subject = "Bülten"
    elif shape == 6:
        m = MIMEText("Ofis dışındayım, 10 Haziran'da döneceğim.\n" + quote, "plain", "utf-8")
        m["Auto-Submitted"] = "auto-replied"
        subject = "Otomatik yanıt: Düğün Fotoğraflarınız Hazır"
    else:
        m = MIMEMultipart("mixed")
        alt = MIMEMultipart("alternative")
        alt.attach(MIMEText(" \n", "plain", "utf-8"))
        alt.attach(MIMEText("<p>" + body + "</p>", "html", "utf-8"))
        m.attach(alt)
        m.attach(MIMEApplication(b"%PDF-1.4 sozlesme" * 200, "pdf", name="sozlesme.pdf"))
        subject = "Sözleşme ve teslim"
    headers(m, i, sender, subject)
    with open(os.path.join(out, "{:04}.eml".format(i)), "wb") as f:
        f.write(m.as_bytes())
    print(sender)
