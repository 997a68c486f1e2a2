#pragma once
#include "app/site.hpp"
#include "http/server.hpp"

namespace admin {

// The list of every article, drafts included and marked, newest first
// ("admin/article"); "?deleted" adds the notice of a delete.
http::Handler ArticleHandler(const app::Site& site);
// The add and edit forms ("admin/article_edit") and the delete confirmation
// ("admin/article_delete"). Only a POST changes anything: a valid one stores
// the article with its tags in one transaction, empties the whole page cache
// and redirects (to the edit page with "?saved", or to the list with
// "?deleted"); an invalid one shows the form with its messages and stores
// nothing. A missing id is not found.
http::Handler AddArticleHandler(const app::Site& site);
http::Handler EditArticleHandler(const app::Site& site);
http::Handler DeleteArticleHandler(const app::Site& site);

}  // namespace admin
