// Reads a picture as any Qt program does, for the checks by hand that
// doc/desktop.md describes: prints the file's type as Qt's type database
// sees it, the format and size QImageReader finds, and what it read, at a
// smaller size when one is given; writes the picture as a PNG file when a
// name for one is given.
//
//   qtread FILE [WIDTHxHEIGHT] [OUT.png]
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>

#include <stdio.h>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: qtread FILE [WIDTHxHEIGHT] [OUT.png]\n");
        return 2;
    }
    QString path = QString::fromLocal8Bit(argv[1]);
    printf("type %s\n", qPrintable(QMimeDatabase().mimeTypeForFile(path).name()));
    QImageReader reader(path);
    printf("format %s, size %dx%d\n", reader.format().constData(), reader.size().width(),
           reader.size().height());
    int width = 0, height = 0;
    if (argc > 2 && sscanf(argv[2], "%dx%d", &width, &height) == 2)
        reader.setScaledSize(QSize(width, height));
    QImage image = reader.read();
    if (image.isNull()) {
        printf("no picture: %s\n", qPrintable(reader.errorString()));
        return 1;
    }
    printf("read %dx%d, format %d\n", image.width(), image.height(), (int)image.format());
    const char *out = argc > 3 ? argv[3] : argc == 3 && width == 0 ? argv[2] : nullptr;
    if (out != nullptr && !image.save(QString::fromLocal8Bit(out), "PNG")) {
        printf("could not write %s\n", out);
        return 1;
    }
    return 0;
}
