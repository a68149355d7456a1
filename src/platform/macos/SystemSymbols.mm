#include "platform/Symbols.h"

#include <QImage>
#include <algorithm>

#import <AppKit/AppKit.h>

// SF Symbols drawn by the system: the symbol, black on transparent, fitted into a square of
// pixels, ready to be used as a template or tinted.
QImage Symbols::systemImage(const QString& symbol, int pixels) {
    // Its own pool: the menu bar's icon is drawn outside any that AppKit drains.
    @autoreleasepool {
        NSImage* image = [NSImage imageWithSystemSymbolName:symbol.toNSString()
                                   accessibilityDescription:nil];
        if (image == nil || pixels <= 0) return {};
        NSImageSymbolConfiguration* size =
            [NSImageSymbolConfiguration configurationWithPointSize:pixels
                                                            weight:NSFontWeightRegular];
        image = [image imageWithSymbolConfiguration:size];
        NSRect proposed = NSMakeRect(0, 0, pixels, pixels);
        CGImageRef drawn = [image CGImageForProposedRect:&proposed context:nil hints:nil];
        if (drawn == nullptr) return {};

        QImage result(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        result.fill(Qt::transparent);
        CGColorSpaceRef space = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
        CGContextRef context = CGBitmapContextCreate(
            result.bits(), pixels, pixels, 8, result.bytesPerLine(), space,
            uint32_t(kCGImageAlphaPremultipliedFirst) | uint32_t(kCGBitmapByteOrder32Host));
        CGColorSpaceRelease(space);
        if (context == nullptr) return {};
        // Keep the symbol's proportions, centred; a bitmap context's first row is the picture's
        // top.
        const CGFloat width = CGImageGetWidth(drawn), height = CGImageGetHeight(drawn);
        const CGFloat scale = pixels / std::max(width, height);
        const CGRect target =
            CGRectMake((pixels - width * scale) / 2, (pixels - height * scale) / 2, width * scale,
                       height * scale);
        CGContextDrawImage(context, target, drawn);
        CGContextRelease(context);
        return result;
    }
}
