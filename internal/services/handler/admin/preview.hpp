#pragma once
#include "app/site.hpp"
#include "http/server.hpp"

namespace admin {

// The body of the article form as the article page will show it, for the
// live preview beside the text area: a POST with "text" and "text_format"
// (the form's own fields) answers the body's HTML as a fragment, converted
// from Markdown when the format says so and never stored or cached. A body
// that cannot be read is an error for the error handler; a Markdown text of
// any content converts.
http::Handler PreviewArticleHandler(const app::Site& site);

// The empty page ("admin/preview_frame", no layout) that the article form
// shows in a frame beside the text area and fills with the preview: the
// public site's styles, so the body looks as on its page. The one admin page
// that may be framed, and only by the site itself; it runs no script (the
// form's own script fills it).
http::Handler PreviewFrameHandler(const app::Site& site);

}  // namespace admin
