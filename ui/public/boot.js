// Last-resort messages of the page: any uncaught script error replaces the boot box (or the
// whole application once it has drawn), and a boot box still on screen after ten seconds
// says the interface did not load. Texts are inserted as text, never as markup.
(function () {
  function showBox(title, detail, isError) {
    var boot = document.getElementById('boot');
    var root = document.getElementById('root');
    if (!boot && !root) return;
    var box = document.createElement('div');
    box.id = 'boot';
    var head = document.createElement('strong');
    head.textContent = title;
    var line = document.createElement('div');
    line.textContent = detail;
    if (isError) line.className = 'boot-error';
    box.appendChild(head);
    box.appendChild(line);
    if (boot) boot.replaceWith(box);
    else root.replaceChildren(box);
  }
  window.addEventListener('error', function (event) {
    var err = event && event.error;
    var message = (err && err.message) || (event && event.message) || '';
    showBox('Velmora açılamadı', message || 'Bilinmeyen hata', true);
  });
  window.setTimeout(function () {
    if (document.getElementById('boot')) {
      showBox('Arayüz yüklenemedi', 'Uygulamayı kapatın ve Velmora paketini yeniden kurun.', false);
    }
  }, 10000);
})();
