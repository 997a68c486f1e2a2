-- Whether a file's metadata (EXIF with its location, XMP, IPTC, comments) and
-- anything after the picture's end have been taken out: 1 for every file
-- stored from now on, 0 for those uploaded before, which the server strips
-- once when it starts (or `velbrook migrate` does) and then marks 1; 2 for a
-- file whose blocks could not be walked, left as it was (and logged).
ALTER TABLE media ADD COLUMN IF NOT EXISTS stripped TINYINT NOT NULL DEFAULT 0;
