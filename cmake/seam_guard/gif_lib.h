#error "giflib belongs to platform/files/ alone: record through platform/files/gif_recorder.h"
