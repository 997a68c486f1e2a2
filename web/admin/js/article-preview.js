// Live preview of the article body beside the text area of the article form.
//
// The preview frame (GET /admin/article/preview) carries the public site's styles;
// each change of the text or of its format is sent, after a pause in typing,
// to /admin/article/preview, which converts without storing, and the answer
// replaces the frame's body. Only the newest answer is shown: a slower answer
// to an older text never overwrites a newer one.
(() => {
  "use strict";

  const kPauseMs = 300;

  const form = document.querySelector("form.form--article");
  const text = document.getElementById("f-text");
  const frame = document.getElementById("f-preview-frame");
  const status = document.getElementById("f-preview-status");
  if (!form || !text || !frame) return;

  let timer = 0;
  let sent = 0;
  let pending = null;

  const format = () => {
    const checked = form.querySelector('input[name="text_format"]:checked');
    return checked ? checked.value : "html";
  };

  const target = () => {
    const doc = frame.contentDocument;
    return doc ? doc.getElementById("preview-body") : null;
  };

  const say = (message) => {
    if (status) status.textContent = message;
  };

  async function refresh() {
    const body = target();
    if (!body) return;
    const id = ++sent;
    if (pending) pending.abort();
    pending = new AbortController();
    try {
      const answer = await fetch("/admin/article/preview", {
        method: "POST",
        credentials: "same-origin",
        body: new URLSearchParams({ text: text.value, text_format: format() }),
        signal: pending.signal,
      });
      if (!answer.ok) throw new Error("HTTP " + answer.status);
      const html = await answer.text();
      if (id !== sent) return;
      // The owner reads the preview where they are writing: keep its scroll.
      const view = frame.contentWindow;
      const scrolled = view ? view.scrollY : 0;
      body.innerHTML = html;
      if (view) view.scrollTo(0, scrolled);
      form.dataset.previewShown = String(id);
      say("");
    } catch (error) {
      if (error.name === "AbortError") return;
      say("Предпросмотр не обновился: " + error.message + ". Текст не потерян, его можно сохранить.");
    }
  }

  const schedule = () => {
    clearTimeout(timer);
    timer = setTimeout(refresh, kPauseMs);
  };

  text.addEventListener("input", schedule);
  for (const input of form.querySelectorAll('input[name="text_format"]')) {
    input.addEventListener("change", refresh);
  }
  frame.addEventListener("load", refresh);
  if (frame.contentDocument && frame.contentDocument.readyState === "complete" && target()) refresh();
})();
