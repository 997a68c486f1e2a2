#pragma once
#include "http/server.hpp"
#include "interfaces/iapp.hpp"

namespace admin {

// The list of published articles ("admin/article").
http::Handler ArticleHandler(const interfaces::IApp& app);
// The edit form of one article ("admin/article_edit"): a POST is read into the
// form and validated; nothing is ever stored and the page cache is untouched.
http::Handler EditArticleHandler(const interfaces::IApp& app);

}  // namespace admin
