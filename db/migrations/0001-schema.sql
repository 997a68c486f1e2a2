-- The blog's tables as the first sites had them. A database that already has
-- them (made from the old db/schema.sql) records this file as applied without
-- running it; a fresh one gets them here. Later changes are files of their
-- own, never edits of this one.
--
-- Text is utf8mb4. The `url` columns use a binary collation so that a path
-- segment matches only itself: "/article/Linux" and "/article/linux" are
-- different pages. Titles and tags keep the case-insensitive default.
--
-- article_tag has no foreign keys on purpose: deleting a tag leaves its links
-- in place (the joins then simply no longer find the tag), and a key would
-- either refuse that delete or cascade it.

CREATE TABLE IF NOT EXISTS article (
  id BIGINT NOT NULL AUTO_INCREMENT,
  url VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  publish_time DATETIME NOT NULL,
  title VARCHAR(255) NOT NULL,
  preview_text VARCHAR(1000) NULL,
  image VARCHAR(255) NULL,
  text MEDIUMTEXT NOT NULL,
  meta_keywords VARCHAR(255) NULL,
  meta_desc VARCHAR(255) NULL,
  is_active TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY article_url (url),
  KEY article_active_time (is_active, publish_time)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS tag (
  id BIGINT NOT NULL AUTO_INCREMENT,
  url VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  tag VARCHAR(255) NOT NULL,
  PRIMARY KEY (id),
  UNIQUE KEY tag_url (url)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS article_tag (
  article_id BIGINT NOT NULL,
  tag_id BIGINT NOT NULL,
  KEY article_tag_article (article_id),
  KEY article_tag_tag (tag_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
