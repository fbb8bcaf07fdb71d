#error "libpng belongs to platform/files/ (snapshots) and the thumbnailer's PNG writer alone: write pictures through platform/files/png_snapshot.h"
