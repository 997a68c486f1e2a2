-- An article's body may be written in Markdown. `text` keeps holding the HTML
-- the pages show (for Markdown, converted when the article is saved), so the
-- public pages read it exactly as before; `text_source` keeps the Markdown as
-- the owner wrote it, NULL for an article written in HTML; `text_format`
-- says which of the two the owner writes in. Every stored article is HTML.

ALTER TABLE article ADD COLUMN IF NOT EXISTS text_format VARCHAR(16) NOT NULL DEFAULT 'html' AFTER text;
ALTER TABLE article ADD COLUMN IF NOT EXISTS text_source MEDIUMTEXT NULL AFTER text_format;
