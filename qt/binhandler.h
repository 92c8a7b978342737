/* The Qt image handler of BIN pictures, for Qt 5 and Qt 6 alike: the
 * plugin (plugin.cpp) makes one for each picture a program reads, and the
 * fuzz target drives it directly. */
#ifndef ORU_QT_BINHANDLER_H
#define ORU_QT_BINHANDLER_H

#include <QImageIOHandler>
#include <QSize>

class OruBinHandler : public QImageIOHandler {
public:
    bool canRead() const override;
    bool read(QImage *image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant &value) override;

    /* Whether the device's next bytes start a BIN picture, by the rules of
     * the file type's magic; the device is not moved. */
    static bool canRead(QIODevice *device);
    /* Whether they start a picture the viewer shows: for a device named as
     * a BIN picture, whose header may be one the magic does not know. */
    static bool isPicture(QIODevice *device);

private:
    QSize scaledSize;
};

#endif
