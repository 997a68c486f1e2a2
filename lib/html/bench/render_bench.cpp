// Rendering the main page: a layout around a grid of article previews.
// Prints time per page and heap allocations per page for 10 and 1000 previews.
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/describe/class.hpp>
#include <cstdlib>
#include <new>

#include "html/template_set.hpp"

namespace {

// Counts calls of the replaced operator new. Relaxed order is enough because only the total
// matters and no other data is published through it.
std::atomic<long> allocations{0};

}  // namespace

// Out of line: inlined, g++ 12 sees free() meet operator new (or
// operator delete meet malloc) and warns of a mismatch that is none.
[[gnu::noinline]] void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like exhausted memory here, so a zero size asks
  // for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Memory comes from malloc above, so both forms of delete must hand it to free.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct ArticlePreview {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;
  std::string PreviewText;
  std::string Image;
};
// The templates look fields up by these names, so renaming a member means changing the index
// template too.
BOOST_DESCRIBE_STRUCT(ArticlePreview, (), (ID, URL, Title, PublishTime, PreviewText, Image))

constexpr std::string_view layout = R"(<!DOCTYPE html>
<html lang="ru">
<head>
  <meta charset="utf-8">
  <title>{{.headTitle}}</title>
  <meta name="description" content="{{.headDescription}}">
  <meta name="keywords" content="{{.headKeywords}}">
  <link rel="stylesheet" href="/css/main.css?v={{version}}">
</head>
<body>
  <nav class="nav"><a href="/">Главная</a> <a href="/tag/cpp">C++</a> <a href="/about">Обо мне</a></nav>
  <h1>{{.pageTitle}}</h1>
  {{embed}}
  <footer>&copy; {{.year}} velbrook</footer>
  {{- if ga}}<script>var ga = {{.headTitle}};</script>{{end}}
</body>
</html>
)";

constexpr std::string_view index = R"(<div class="grid">
{{- range $i, $a := .articles}}
  <article class="card" id="a{{$a.ID}}">
    <a href="{{$a.URL}}"><img src="{{$a.Image}}" alt="{{$a.Title}}"></a>
    <h2><a href="{{$a.URL}}">{{$a.Title}}</a></h2>
    <time>{{$a.PublishTime}}</time>
    <p>{{$a.PreviewText}}</p>
  </article>
  {{- if gridsep $i (len $.articles)}}<div class="sep"></div>{{end}}
{{- end}}
</div>
)";

html::FunctionMap functions() {
  html::FunctionMap f;
  f["version"] = [](std::span<const html::Value>) -> base::Result<html::Value> {
    // A view with a null owner is allowed because the literal lives as long as the program; the
    // call adds no string allocation to the count.
    return html::detail::ValueAccess::textView("42", nullptr);
  };
  f["ga"] = [](std::span<const html::Value>) -> base::Result<html::Value> { return html::Value(false); };
  f["gridsep"] = [](std::span<const html::Value> a) -> base::Result<html::Value> {
    if (a.size() != 2) return base::fail("gridsep wants 2 arguments");
    const auto i = a[0].asInt(), l = a[1].asInt();
    // Puts a separator after every third card but not after the last one. With 10 articles, i = 2,
    // 5 and 8 give true; with 9, i = 8 gives false because i + 1 equals the length.
    return html::Value((i + 1) % 3 == 0 && i + 1 != l);
  };
  // renderInLayout puts the page in place of this call, so the error appears only if the layout is
  // rendered by itself.
  f["embed"] = [](std::span<const html::Value>) -> base::Result<html::Value> {
    return base::fail("layout called unexpectedly.");
  };
  return f;
}

// The preview text holds angle brackets, an ampersand and quotes, so that escaping has real work
// to do in each card.
html::ViewData pageData(int previews) {
  std::vector<ArticlePreview> articles;
  for (int i = 0; i < previews; ++i) {
    articles.push_back({i + 1, "/article/" + std::to_string(i + 1), "Заголовок статьи номер " + std::to_string(i + 1),
                        "31 января 2024",
                        "Короткий текст анонса статьи, в котором есть <немного> разметки & кавычек \"так\".",
                        "/img/a" + std::to_string(i + 1) + ".jpg"});
  }
  return html::ViewData{{"headTitle", "Блог"},
                        {"headDescription", "Личный блог"},
                        {"headKeywords", "c++, web"},
                        {"pageTitle", "Все статьи"},
                        {"year", 2024},
                        {"articles", html::Value::list(std::move(articles))}};
}

void renderMainPage(benchmark::State& state) {
  html::TemplateSet set("{{", "}}", functions());
  // Both templates must be parsed before finalize, which resolves calls and escapes; a failure at
  // any step stops the chain.
  if (!set.parse("_layout", layout) || !set.parse("index", index) || !set.finalize()) {
    state.SkipWithError("templates do not load");
    return;
  }
  const html::ViewData data = pageData(static_cast<int>(state.range(0)));
  std::string out;
  // Reserved ahead, and clear() keeps the capacity, so buffer growth stays out of the count while
  // a page fits in 1 MiB.
  out.reserve(1 << 20);
  // Taken after parsing and building the data, so that only rendering is counted.
  long before = allocations.load();
  std::size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    if (!set.renderInLayout(out, "_layout", "index", data)) {
      state.SkipWithError("render failed");
      return;
    }
    bytes = out.size();
    // Keeps the optimizer from treating the rendered output as unused.
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["allocs/page"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
  state.counters["page_bytes"] = static_cast<double>(bytes);
  // The data never changes between iterations, so the last page's size stands for all of them.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

// The two sizes help tell a fixed cost per page from one that grows with the number of previews.
BENCHMARK(renderMainPage)->Arg(10)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
