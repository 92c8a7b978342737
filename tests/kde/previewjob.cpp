// Makes the thumbnails of every file of a folder as Dolphin makes them:
// through KIO::PreviewJob, which hands each picture to kio-extras' image
// thumbnailer, which reads it with QImageReader. Prints each file's
// outcome and writes each thumbnail got as NAME.png into OUTDIR; the
// thumbnails themselves go into the freedesktop cache
// ($XDG_CACHE_HOME/thumbnails), as Dolphin's do. For the check by hand
// that doc/desktop.md describes.
//
//   previewjob FOLDER OUTDIR
#include <KIO/PreviewJob>
#include <KFileItem>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QUrl>

#include <stdio.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        fprintf(stderr, "usage: previewjob FOLDER OUTDIR\n");
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    QString out = QString::fromLocal8Bit(argv[2]);
    KFileItemList items;
    for (const QFileInfo &info : folder.entryInfoList(QDir::Files, QDir::Name))
        items.append(KFileItem(QUrl::fromLocalFile(info.absoluteFilePath())));
    int got = 0, failed = 0;
    const QStringList plugins = KIO::PreviewJob::availablePlugins();
    KIO::PreviewJob *job = KIO::filePreview(items, QSize(256, 256), &plugins);
    QObject::connect(
        job, &KIO::PreviewJob::gotPreview, [&](const KFileItem &item, const QPixmap &pixmap) {
            got++;
            QString name = out + "/" + item.name() + ".png";
            pixmap.save(name, "PNG");
            printf("preview %s (%s): %dx%d -> %s\n", qPrintable(item.name()),
                   qPrintable(item.mimetype()), pixmap.width(), pixmap.height(), qPrintable(name));
        });
    QObject::connect(job, &KIO::PreviewJob::failed, [&](const KFileItem &item) {
        failed++;
        printf("failed %s (%s)\n", qPrintable(item.name()), qPrintable(item.mimetype()));
    });
    QObject::connect(job, &KJob::result, [&](KJob *) { app.quit(); });
    app.exec();
    printf("%d previews, %d failed\n", got, failed);
    return failed == 0 && got > 0 ? 0 : 1;
}
