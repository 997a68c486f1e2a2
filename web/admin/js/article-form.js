// Small comforts of the article form.
//
// - While the owner has not typed an address of their own, the address
//   follows the title: lower case, Russian letters in Latin, every other run
//   of characters one hyphen ("Сборка и запуск" becomes "sborka-i-zapusk").
//   A form that opens with an address (an article being edited) keeps it:
//   changing a published address would break links to it.
// - Ctrl+S (Cmd+S) saves the form, as the "Сохранить" button does.
(() => {
  "use strict";

  const form = document.querySelector("form.form--article");
  if (!form) return;
  const title = document.getElementById("f-title");
  const address = document.getElementById("f-url");

  const kRussian = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя";
  const kLatin = [
    "a", "b", "v", "g", "d", "e", "yo", "zh", "z", "i", "y", "k", "l", "m", "n", "o", "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "", "y", "", "e", "yu", "ya",
  ];

  const addressFrom = (text) => {
    let out = "";
    let hyphen = false;
    for (const ch of text.toLowerCase()) {
      let spelling = null;
      if (/[a-z0-9]/.test(ch)) spelling = ch;
      else if (kRussian.includes(ch)) spelling = kLatin[kRussian.indexOf(ch)];
      if (spelling === null) {
        hyphen = out !== "";
        continue;
      }
      if (spelling === "") continue;
      if (hyphen) out += "-";
      hyphen = false;
      out += spelling;
    }
    return out.slice(0, 255).replace(/-+$/, "");
  };

  if (title && address && address.value === "") {
    let typedByHand = false;
    address.addEventListener("input", () => {
      typedByHand = address.value !== "";
    });
    title.addEventListener("input", () => {
      if (!typedByHand) address.value = addressFrom(title.value);
    });
  }

  document.addEventListener("keydown", (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey || event.key.toLowerCase() !== "s") return;
    event.preventDefault();
    form.requestSubmit();
  });
})();
