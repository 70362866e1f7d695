/*
 * Renders the customer pages as complete HTML strings. Each page function starts from common(),
 * adds the values its own body template names and ends in render(), which joins head, body and
 * foot into one mustache template. render() also draws the nonce that goes into both the markup
 * and the returned Page; apply_page() repeats it in the security header, so a Page must be sent
 * whole. Two bodies carry a script that finishes the work in the browser.
 */
#include "delivery/pages.hpp"
#include "http/http_exchange.hpp"

#include <fmt/format.h>
#include <kainjow/mustache.hpp>

#include "delivery/crypto.hpp"
#include "texts/customer_texts.hpp"

namespace velmora::delivery {

namespace {

using kainjow::mustache::data;
using kainjow::mustache::mustache;

// Opens the main and card elements that kFoot closes, so a body in between must balance its own
// tags. The policy admits styles by nonce, which a style attribute cannot carry: new styling
// belongs in this block, as a class. In these raw literals a closing parenthesis directly followed
// by a double quote would end the string.
constexpr std::string_view kHead = R"(<!doctype html>
<html lang="tr">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<meta name="robots" content="noindex">
<title>{{page_title}}</title>
<style nonce="{{nonce}}">
*{box-sizing:border-box}
body{margin:0;background:#f4f6f8;color:#1d2733;font:16px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif}
main{max-width:640px;margin:0 auto;padding:24px 16px}
.card{background:#fff;border-radius:14px;box-shadow:0 2px 12px rgba(0,0,0,.06);padding:24px}
.studio{margin:0 0 4px;color:#5b6b7c;font-size:14px;letter-spacing:.02em}
h1{margin:0 0 6px;font-size:24px;line-height:1.25}
.sub{margin:0 0 16px;color:#5b6b7c}
.lead{margin:0 0 18px;font-size:17px}
.facts{display:flex;flex-wrap:wrap;gap:12px;margin:0 0 20px;padding:0}
.facts div{flex:1 1 120px;background:#f4f6f8;border-radius:10px;padding:10px 12px}
.facts dt{font-size:13px;color:#5b6b7c}
.facts dd{margin:0;font-weight:600}
.button{display:block;width:100%;text-align:center;background:#1f6feb;color:#fff;text-decoration:none;border:0;border-radius:10px;padding:14px 16px;font-size:17px;font-weight:600;cursor:pointer}
.button[disabled]{opacity:.45;cursor:default}
.hidden{display:none}
.note{color:#5b6b7c;font-size:14px;word-break:break-word}
.warn{background:#fff4e5;border-radius:10px;padding:10px 12px;font-size:14px}
.message{background:#fdecea;border-radius:10px;padding:10px 12px}
progress{width:100%;height:10px}
label{display:block;margin:14px 0 4px;font-weight:600}
input[type=text],input[type=tel]{width:100%;font-size:18px;padding:12px;border:1px solid #c8d1db;border-radius:10px}
.grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(140px,1fr));gap:10px;margin:16px 0}
.tile{position:relative;background:#f4f6f8;border-radius:10px;overflow:hidden}
.tile img{display:block;width:100%;height:140px;object-fit:cover;background:#e3e8ee}
.tile .video{display:flex;align-items:center;justify-content:center;height:140px;font-size:42px;color:#5b6b7c}
.tile .name{display:block;padding:6px 8px;font-size:12px;word-break:break-all}
.tile input{position:absolute;top:8px;left:8px;width:22px;height:22px}
.bar{display:flex;gap:10px;align-items:center;justify-content:space-between;flex-wrap:wrap}
.link{background:none;border:0;color:#1f6feb;font-size:15px;cursor:pointer;padding:6px 0}
</style>
</head>
<body>
<main>
<div class="card">
{{#studio}}<p class="studio">{{studio}}</p>{{/studio}}
<h1>{{heading}}</h1>
)";

constexpr std::string_view kFoot = R"(</div>
</main>
</body>
</html>
)";

// Shows a plain link when ready; otherwise a progress block, the same link hidden, and a script
// that polls at once and again 3 seconds after each answer. Polling ends on `ready` or `failed`; a
// failed request or a reply that is not JSON is retried after 5 seconds. Until a numeric percent
// arrives the bar has no value and shows as indeterminate. lead_html stands in triple braces and
// goes in unescaped, so it must already be finished HTML.
constexpr std::string_view kDownloadBody = R"({{#title}}<p class="sub">{{title}}</p>{{/title}}
<p class="lead">{{{lead_html}}}</p>
<dl class="facts">
{{#has_file_count}}<div><dt>Dosya</dt><dd>{{file_count}}</dd></div>{{/has_file_count}}
<div><dt>Paket boyutu</dt><dd>{{size}}</dd></div>
<div><dt>Bağlantı</dt><dd>{{validity}}</dd></div>
</dl>
{{#ready}}<a class="button" href="{{file_url}}">{{button_label}}</a>
<p class="note">Dosya adı: {{download_filename}}</p>{{/ready}}
{{^ready}}<div id="building" data-status="{{status_url}}">
<p class="note" id="state">Paketiniz hazırlanıyor, lütfen bu sayfayı açık tutun…</p>
<progress id="bar" max="100"></progress>
</div>
<a class="button hidden" id="button" href="{{file_url}}">{{button_label}}</a>
<script nonce="{{nonce}}">
(function () {
  var box = document.getElementById('building');
  var url = box.getAttribute('data-status');
  function poll() {
    fetch(url, {cache: 'no-store'}).then(function (r) { return r.json(); }).then(function (s) {
      if (s.ready) { box.classList.add('hidden'); document.getElementById('button').classList.remove('hidden'); return; }
      if (s.failed) { document.getElementById('state').textContent = s.message; return; }
      if (typeof s.percent === 'number') document.getElementById('bar').value = s.percent;
      setTimeout(poll, 3000);
    }).catch(function () { setTimeout(poll, 5000); });
  }
  poll();
})();
</script>{{/ready}}
{{#large_via_ngrok}}<p class="warn">Paket büyük ({{size}}). İndirme yarıda kesilirse aynı düğmeyle yeniden başlatın; tarayıcınız kaldığı yerden devam eder.</p>{{/large_via_ngrok}}
)";

constexpr std::string_view kMessageBody = R"(<p class="lead">{{sentence}}</p>
)";

// The token travels back in a hidden field beside the code and the phone number. maxlength and
// required act in the browser alone, so the handler of the post cannot count on them.
constexpr std::string_view kVerificationBody = R"(<p class="sub">Dosyalarınızı almak için e-postanıza gelen 6 haneli kodu ve kayıtlı telefon numaranızı girin.</p>
{{#message}}<p class="message">{{message}}</p>{{/message}}
<form method="post" action="/dogrula">
<input type="hidden" name="t" value="{{token}}">
<label for="otp">Doğrulama kodu</label>
<input type="text" id="otp" name="otp" inputmode="numeric" autocomplete="one-time-code" maxlength="6" required>
<label for="phone">Telefon numaranız</label>
<input type="tel" id="phone" name="phone" autocomplete="tel" placeholder="05XX XXX XX XX" required>
<p class="note">{{phone_note}}</p>
<button class="button" type="submit">Doğrula</button>
</form>
)";

// The script builds the tiles from ITEMS; names go in through textContent and alt, so they are not
// parsed as markup. Every checkbox is named id, so three ticked tiles post three id fields beside
// t. Setting checked from code fires no change event, hence the select-all handler calls update()
// itself; without that the download button could stay disabled.
constexpr std::string_view kGalleryBody = R"({{#title}}<p class="sub">{{title}}</p>{{/title}}
<p class="lead"><strong>{{label}}</strong> · {{count}} dosya</p>
<form method="post" action="/galeri/indir" id="pick" data-token="{{token}}">
<input type="hidden" name="t" value="{{token}}">
<div class="bar"><button class="link" type="button" id="all">Tümünü seç</button><span class="note" id="chosen"></span></div>
<div class="grid" id="grid"></div>
<button class="button" type="submit" id="get" disabled>Seçilenleri İndir (ZIP)</button>
</form>
<script nonce="{{nonce}}">
(function () {
  const ITEMS = {{{items_json}}};
  const form = document.getElementById('pick');
  const token = form.getAttribute('data-token');
  const grid = document.getElementById('grid');
  const get = document.getElementById('get');
  const chosen = document.getElementById('chosen');
  function asset(id) { return '/galeri/assets?t=' + encodeURIComponent(token) + '&id=' + encodeURIComponent(id) + '&ngrok-skip-browser-warning=1'; }
  function update() {
    const n = grid.querySelectorAll('input:checked').length;
    get.disabled = n === 0;
    chosen.textContent = n ? n + ' dosya seçildi' : '';
  }
  ITEMS.forEach(function (item) {
    const tile = document.createElement('label');
    tile.className = 'tile';
    const box = document.createElement('input');
    box.type = 'checkbox'; box.name = 'id'; box.value = item.id;
    box.addEventListener('change', update);
    tile.appendChild(box);
    if (item.kind === 'video') {
      const v = document.createElement('a');
      v.className = 'video'; v.href = asset(item.id); v.textContent = '▶';
      tile.appendChild(v);
    } else {
      const img = document.createElement('img');
      img.loading = 'lazy'; img.alt = item.name; img.src = asset(item.id) + '&onizleme=1';
      tile.appendChild(img);
    }
    const name = document.createElement('span');
    name.className = 'name'; name.textContent = item.name;
    tile.appendChild(name);
    grid.appendChild(tile);
  });
  document.getElementById('all').addEventListener('click', function () {
    grid.querySelectorAll('input').forEach(function (b) { b.checked = true; });
    update();
  });
  update();
})();
</script>
)";

// Takes the values by copy because it adds the nonce to them; callers move theirs in.
Page render(int status, std::string_view body, data values) {
  Page page;
  page.status = status;
  page.nonce = random_hex(16);
  values.set("nonce", page.nonce);
  mustache tmpl{std::string(kHead) + std::string(body) + std::string(kFoot)};
  page.html = tmpl.render(values);
  return page;
}

// Leaves studio unset when empty, which drops the whole studio line from the head instead of
// leaving an empty paragraph.
data common(std::string_view page_title, std::string_view heading, std::string_view studio) {
  data d;
  d.set("page_title", std::string(page_title));
  d.set("heading", std::string(heading));
  if (!studio.empty()) d.set("studio", std::string(studio));
  return d;
}

}  // namespace

// A page may carry a token and its nonce is meant for one response, so it is kept out of caches.
// no-referrer matters because the token travels in the query string of the links.
void apply_page(Response& res, const Page& page) {
  res.status = page.status;
  res.set_header("Cache-Control", "no-store");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "DENY");
  // Starts from nothing allowed, then opens this server's own images (gallery tiles), fetches
  // (status poll) and form targets. A template that loads another sort of resource needs its
  // directive here, or the browser blocks it.
  res.set_header("Content-Security-Policy",
                 fmt::format("default-src 'none'; img-src 'self'; media-src 'self'; "
                             "connect-src 'self'; style-src 'nonce-{0}'; script-src 'nonce-{0}'; "
                             "form-action 'self'; base-uri 'none'; frame-ancestors 'none'",
                             page.nonce));
  res.set_content(page.html, "text/html; charset=utf-8");
}

// Divides by 1024 until the value drops below that or TB, the last unit, is reached: 1536 becomes
// 1.5 and then "1,5 KB". The unit is chosen before rounding, so 1048575 bytes read "1024 KB".
// Negative counts come out as plain bytes.
std::string format_size(std::int64_t bytes) {
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1024) return fmt::format("{} B", bytes);
  double value = static_cast<double>(bytes);
  // One before KB: from 1024 up the loop runs at least once, so the index used at the end is never
  // -1.
  int unit = -1;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  // One decimal below 100, none above; a comma as the decimal mark.
  std::string text = value < 100 ? fmt::format("{:.1f}", value) : fmt::format("{:.0f}", value);
  // Must come before the comma swap, since it looks for a dot. 99.96 prints as "100.0" and ends as
  // "100".
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  for (char& c : text)
    if (c == '.') c = ',';
  return text + " " + kUnits[unit];
}

Page download_page(const texts::WorkspaceVocabulary& v, const VerifiedDownload& d,
                   const std::optional<std::string>& status_url) {
  const std::string heading = texts::download_page_title(v);
  data values = common(heading, heading, d.photographer_name.empty()
                                             ? std::string(v.report.studio_title)
                                             : d.photographer_name);
  if (!d.title.empty()) values.set("title", d.title);
  values.set("lead_html", texts::download_page_lead_html(v, d.label, d.photo_count, d.video_count));
  // A flag of its own: the count is passed as text, and the text "0" would not count as false in a
  // template section.
  values.set("has_file_count", d.file_count > 0);
  values.set("file_count", std::to_string(d.file_count));
  values.set("size", format_size(d.zip_size));
  // With no ready-made text, 3 days left gives "3 gün geçerli".
  values.set("validity", d.validity.empty() ? std::to_string(d.days_left) + " gün geçerli" : d.validity);
  values.set("file_url", d.file_url);
  values.set("download_filename", d.download_filename);
  values.set("button_label", texts::download_button_label(v));
  // Without a status address there is nothing to poll, so the link is shown at once even when the
  // package is not marked ready.
  values.set("ready", d.ready || !status_url);
  if (status_url) values.set("status_url", *status_url);
  values.set("large_via_ngrok", d.large_via_ngrok);
  return render(200, kDownloadBody, std::move(values));
}

// The caller picks the status here; the other page functions render with 200.
Page message_page(int status, std::string_view heading, std::string_view sentence) {
  data values = common(heading, heading, "");
  values.set("sentence", std::string(sentence));
  return render(status, kMessageBody, std::move(values));
}

Page verification_page(const texts::WorkspaceVocabulary& v, std::string_view token,
                       const std::optional<std::string>& message) {
  data values = common("Doğrulama", "Kimliğinizi doğrulayın", "");
  values.set("token", std::string(token));
  values.set("phone_note", texts::phone_save_note(v));
  if (message) values.set("message", *message);
  return render(200, kVerificationBody, std::move(values));
}

Page gallery_page(const texts::WorkspaceVocabulary& v, std::string_view label,
                  std::string_view title, std::string_view photographer_name,
                  std::string_view token, const std::vector<records::GalleryItem>& items) {
  // The formatted title is a temporary; common() copies it before the statement ends, so no view
  // outlives it.
  data values = common(fmt::format("{} — Galeri", label), "Galeri",
                       photographer_name.empty() ? v.report.studio_title : photographer_name);
  values.set("label", std::string(label));
  if (!title.empty()) values.set("title", std::string(title));
  values.set("count", std::to_string(items.size()));
  values.set("token", std::string(token));
  // Lands unescaped inside the script element, so it must be a valid array literal there. An empty
  // list leaves an empty grid and a disabled button.
  values.set("items_json", records::gallery_items_script_json(items));
  return render(200, kGalleryBody, std::move(values));
}

}  // namespace velmora::delivery
