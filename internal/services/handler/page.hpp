#pragma once
// Every page of the site is a value of its own kind, which names three
// things: where the page cache keeps it, the step that reads its data from
// the repositories and makes it what the template reads, and the template.
// The serving functions below take a page and do the rest: the cache, the
// one render (config::PageRenderer) and the send. Nothing is rendered in
// lib/http.
//
// A public page kept under a key of its own:
//
//   struct MainPage {
//     static constexpr std::string_view kTemplate = "index";
//     std::string_view Key() const;                   // the cache key
//     base::Result<html::ViewData> Load() const;      // runs on a miss only
//   };
//   return ServePage(ctx, site, MainPage{...});
//
// A public page of a record named by a route parameter (an article, a tag)
// is kept under its canonical address; it finds its record first, so that
// another spelling of the address is redirected instead of built:
//
//   struct TagPage {
//     static constexpr std::string_view kTemplate = "tag";
//     const CanonicalAddress& Address() const;
//     base::Result<models::Tag> Find() const;
//     base::Result<html::ViewData> Load(const models::Tag&) const;
//   };
//
// An admin page is never cached: it has a template and a load step only,
// and is rendered inside its own layout (SendPage).

#include <concepts>
#include <string_view>
#include <utility>

#include "app/site.hpp"
#include "html/view_data.hpp"
#include "http/request_context.hpp"
#include "services/handler/page_cache.hpp"

namespace handler {

// What every admin page is rendered inside.
inline constexpr std::string_view kAdminLayout = "admin/_layout";

template <class P>
concept CachedPage = requires(const P& page) {
  { P::kTemplate } -> std::convertible_to<std::string_view>;
  { page.Key() } -> std::convertible_to<std::string_view>;
  { page.Load() } -> std::same_as<base::Result<html::ViewData>>;
};

template <class P>
concept AddressedPage = requires(const P& page) {
  { P::kTemplate } -> std::convertible_to<std::string_view>;
  { page.Address() } -> std::same_as<const CanonicalAddress&>;
  page.Load(*page.Find());
};

template <class P>
concept UncachedPage = requires(const P& page) {
  { P::kTemplate } -> std::convertible_to<std::string_view>;
  { P::kLayout } -> std::convertible_to<std::string_view>;
  { page.Load() } -> std::same_as<base::Result<html::ViewData>>;
};

// Answers `ctx` with `page` from the page cache (ServeCachedPage's rules).
template <CachedPage P>
base::Status ServePage(http::RequestContext& ctx, const app::Site& site, const P& page) {
  return ServeCachedPage(ctx, site.Cache, site.Pages, page.Key(), P::kTemplate, [&page] { return page.Load(); });
}

// Answers `ctx` with `page` from the page cache under its canonical address
// (ServeAddressedPage's rules).
template <AddressedPage P>
base::Status ServePage(http::RequestContext& ctx, const app::Site& site, const P& page) {
  return ServeAddressedPage(
      ctx, site.Cache, site.Pages, page.Address(), P::kTemplate, [&page] { return page.Find(); },
      [&page](auto found) { return page.Load(std::move(found)); });
}

// Answers `ctx` with `page` rendered now, inside its layout.
template <UncachedPage P>
base::Status SendPage(http::RequestContext& ctx, const app::Site& site, const P& page) {
  auto data = page.Load();
  if (!data) return base::fail(data.error());
  return site.Pages.Send(ctx, P::kTemplate, *data, P::kLayout);
}

}  // namespace handler
