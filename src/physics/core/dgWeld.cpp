#include "dgWeld.h"

#include "dgFpuGuard.h"
#include "dgMemory.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

int32_t dgWeldSortAxisWord = dgWeldDataWord;

namespace {

inline float dgRecordFloat(const int32_t* record, int32_t word) {
    float value;
    memcpy(&value, record + word, sizeof(value));
    return value;
}

// Sums and spreads in double: single-precision sums over 10^5 records lose the
// digits the axis choice depends on.
void dgAxisSpreads(const int32_t* records, int32_t recordWords, int32_t count, double* mean, double* spread) {
    double sum[3] = {0.0, 0.0, 0.0};
    double sumSquares[3] = {0.0, 0.0, 0.0};
    for (int32_t i = 0; i < count; i++) {
        const int32_t* record = records + size_t(i) * size_t(recordWords);
        for (int32_t a = 0; a < 3; a++) {
            const double value = dgRecordFloat(record, dgWeldDataWord + a);
            sum[a] += value;
            sumSquares[a] += value * value;
        }
    }
    for (int32_t a = 0; a < 3; a++) {
        mean[a] = sum[a] / double(count);
        spread[a] = double(count) * sumSquares[a] - sum[a] * sum[a];
    }
}

void dgSwapRecords(int32_t* a, int32_t* b, int32_t recordWords) {
    for (int32_t k = 0; k < recordWords; k++) {
        const int32_t tmp = a[k];
        a[k] = b[k];
        b[k] = tmp;
    }
}

// Sorts the records on their widest axis (the later one of equally wide axes)
// and returns its record word.
int32_t dgSortOnWidestAxis(int32_t* records, int32_t recordWords, int32_t count) {
    double mean[3];
    double spread[3];
    dgAxisSpreads(records, recordWords, count, mean, spread);
    int32_t axis = 0;
    if ((spread[1] >= spread[0]) && (spread[1] >= spread[2])) {
        axis = 1;
    } else if ((spread[2] >= spread[0]) && (spread[2] >= spread[1])) {
        axis = 2;
    }
    dgWeldSortAxisWord = dgWeldDataWord + axis;
    qsort(records, size_t(count), size_t(recordWords) * sizeof(int32_t), dgCompareAxis);
    return dgWeldSortAxisWord;
}

// The tolerance two records are compared with, widened by 0.0001 so that
// points exactly `tolerance` apart still merge through float rounding.
double dgWidenedTolerance(float tolerance) {
    return double(tolerance) + 0.0001;
}

// How far apart on one axis two records may lie and still match.
double dgMatchWindow(double widened) {
    return 2.0 * widened + 0.0001;
}

bool dgRecordsMatch(const int32_t* a, const int32_t* b, int32_t toleranceWords, int32_t exactWords,
                    double t) {
    for (int32_t k = dgWeldDataWord; k < dgWeldDataWord + toleranceWords; k++) {
        const double difference = double(dgRecordFloat(a, k)) - double(dgRecordFloat(b, k));
        if (!(std::fabs(difference) < t)) {
            return false;
        }
    }
    const int32_t exactBegin = dgWeldDataWord + toleranceWords;
    for (int32_t k = exactBegin; k < exactBegin + exactWords; k++) {
        if (a[k] != b[k]) {
            return false;
        }
    }
    return true;
}

// Moves the records below the mean of their widest axis in front of the
// others and returns how many lie in front (0 < cut < count); axisWord gets
// the axis's record word.
int32_t dgSplitAtMean(int32_t* records, int32_t recordWords, int32_t count, int32_t* axisWord) {
    const size_t stride = size_t(recordWords);
    double mean[3];
    double spread[3];
    dgAxisSpreads(records, recordWords, count, mean, spread);
    int32_t axis = 0;
    if ((spread[1] > spread[0]) && (spread[1] > spread[2])) {
        axis = 1;
    }
    if ((spread[2] > spread[0]) && (spread[2] > spread[1])) {
        axis = 2;
    }
    *axisWord = dgWeldDataWord + axis;
    const double split = mean[axis];

    auto coordinate = [&](int32_t index) {
        return double(dgRecordFloat(records + size_t(index) * stride, *axisWord));
    };
    int32_t i = 0;
    int32_t j = count - 1;
    while (i <= j) {
        // The bounds matter when rounding puts the mean outside the coordinates.
        while ((i < count) && (coordinate(i) < split)) {
            i++;
        }
        while ((j >= 0) && (coordinate(j) > split)) {
            j--;
        }
        if (i > j) {
            break;
        }
        dgSwapRecords(records + size_t(i) * stride, records + size_t(j) * stride, recordWords);
        i++;
        j--;
    }
    if ((i <= 0) || (i >= count)) {
        // Everything fell on one side: recursing on it would never end. Any cut
        // is as good as another here.
        i = count / 2;
    }
    return i;
}

// Settles each unassigned query that matches one of the fixed records (copies
// of settled unique vertices, their unique index in the merged-index word) into
// that vertex, written as -2 - index. Queries whose coordinate on bandWord lies
// above bandTop are not looked at. The fixed records are sorted in place, at
// most dgWeldSplitThreshold at a time.
void dgMatchAcrossCut(int32_t* fixed, int32_t fixedCount, int32_t* queries, int32_t queryCount,
                      int32_t recordWords, int32_t toleranceWords, int32_t exactWords, double t,
                      int32_t bandWord, double bandTop) {
    const size_t stride = size_t(recordWords);
    if (fixedCount > dgWeldSplitThreshold) {
        int32_t axisWord;
        const int32_t cut = dgSplitAtMean(fixed, recordWords, fixedCount, &axisWord);
        dgMatchAcrossCut(fixed, cut, queries, queryCount, recordWords, toleranceWords, exactWords, t,
                         bandWord, bandTop);
        dgMatchAcrossCut(fixed + size_t(cut) * stride, fixedCount - cut, queries, queryCount, recordWords,
                         toleranceWords, exactWords, t, bandWord, bandTop);
        return;
    }
    const int32_t axisWord = dgSortOnWidestAxis(fixed, recordWords, fixedCount);
    const double window = dgMatchWindow(t);
    for (int32_t q = 0; q < queryCount; q++) {
        int32_t* const query = queries + size_t(q) * stride;
        if ((query[dgWeldMergedIndexWord] != -1) || !(double(dgRecordFloat(query, bandWord)) <= bandTop)) {
            continue;
        }
        const double coordinate = double(dgRecordFloat(query, axisWord));
        int32_t low = 0;
        int32_t high = fixedCount;
        while (low < high) {
            const int32_t middle = low + (high - low) / 2;
            if (double(dgRecordFloat(fixed + size_t(middle) * stride, axisWord)) < coordinate - window) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        // Negated so that NaN ends the scan, as in the sorted pass.
        for (int32_t f = low;
             (f < fixedCount) &&
             (double(dgRecordFloat(fixed + size_t(f) * stride, axisWord)) <= coordinate + window);
             f++) {
            const int32_t* const vertex = fixed + size_t(f) * stride;
            if (dgRecordsMatch(vertex, query, toleranceWords, exactWords, t)) {
                query[dgWeldMergedIndexWord] = -2 - vertex[dgWeldMergedIndexWord];
                break;
            }
        }
    }
}

}  // namespace

int dgCompareAxis(const void* recordA, const void* recordB) {
    const float a = dgRecordFloat(static_cast<const int32_t*>(recordA), dgWeldSortAxisWord);
    const float b = dgRecordFloat(static_cast<const int32_t*>(recordB), dgWeldSortAxisWord);
    if (a < b) {
        return -1;
    }
    if (a > b) {
        return 1;
    }
    return int(std::isnan(a)) - int(std::isnan(b));
}

int32_t dgWeldVerticesSorted(int32_t* records, int32_t recordWords, int32_t toleranceWords,
                             int32_t exactWords, int32_t count, float tolerance) {
    if (count <= 0) {
        return 0;
    }
    const size_t stride = size_t(recordWords);
    const size_t dataBytes = (stride - dgWeldDataWord) * sizeof(int32_t);

    const int32_t axisWord = dgSortOnWidestAxis(records, recordWords, count);

    // The window holds every candidate on the sort axis.
    const double t = dgWidenedTolerance(tolerance);
    const double window = dgMatchWindow(t);

    int32_t unique = 0;
    for (int32_t i = 0; i < count; i++) {
        int32_t* const base = records + size_t(i) * stride;
        if (base[dgWeldMergedIndexWord] != -1) {
            continue;
        }
        const double end = double(dgRecordFloat(base, axisWord)) + window;
        for (int32_t j = i + 1; j < count; j++) {
            int32_t* const other = records + size_t(j) * stride;
            if (other[dgWeldMergedIndexWord] != -1) {
                continue;
            }
            // Inclusive: far from the origin the window can vanish in rounding
            // (end == coordinate), and equal vertices must still merge there.
            // Negated so that a NaN coordinate ends the window instead of
            // dragging it to the end of the array.
            if (!(double(dgRecordFloat(other, axisWord)) <= end)) {
                break;
            }
            if (dgRecordsMatch(base, other, toleranceWords, exactWords, t)) {
                other[dgWeldMergedIndexWord] = unique;
            }
        }
        // Records before i are all settled, so record `unique` (<= i) is free to
        // take the representative's data.
        int32_t* const target = records + size_t(unique) * stride;
        if (target != base) {
            memcpy(target + dgWeldDataWord, base + dgWeldDataWord, dataBytes);
        }
        base[dgWeldMergedIndexWord] = unique;
        unique++;
    }
    return unique;
}

namespace {

// The split pass on records whose first unique vertex is vertex firstUnique of
// the whole weld. Records that a cut's band settles into a vertex on its far
// side hold -2 - that vertex's index in the whole weld until the end, and every
// pass below passes over them as settled.
int32_t dgWeldSplitFrom(int32_t* records, int32_t recordWords, int32_t toleranceWords, int32_t exactWords,
                        int32_t count, float tolerance, int32_t firstUnique) {
    if (count <= dgWeldSplitThreshold) {
        return dgWeldVerticesSorted(records, recordWords, toleranceWords, exactWords, count, tolerance);
    }
    const size_t stride = size_t(recordWords);
    int32_t axisWord;
    const int32_t i = dgSplitAtMean(records, recordWords, count, &axisWord);
    const int32_t left =
        dgWeldSplitFrom(records, recordWords, toleranceWords, exactWords, i, tolerance, firstUnique);
    if (left < 0) {
        return left;
    }
    int32_t* const rightRecords = records + size_t(i) * stride;
    const int32_t rightCount = count - i;

    // Vertices on both sides of the cut are one vertex when they match: each
    // record right of it that matches a unique vertex left of it joins that
    // vertex before the right side is welded. Only vertices within the window
    // of the other side's nearest coordinate can match.
    const double t = dgWidenedTolerance(tolerance);
    const double window = dgMatchWindow(t);
    double rightLow = INFINITY;
    for (int32_t k = 0; k < rightCount; k++) {
        rightLow = std::fmin(rightLow, double(dgRecordFloat(rightRecords + size_t(k) * stride, axisWord)));
    }
    int32_t bandCount = 0;
    for (int32_t k = 0; k < left; k++) {
        bandCount +=
            (double(dgRecordFloat(records + size_t(k) * stride, axisWord)) >= rightLow - window) ? 1 : 0;
    }
    if (bandCount > 0) {
        dgScratchBuffer scratch(size_t(bandCount) * stride * sizeof(int32_t));
        int32_t* const band = static_cast<int32_t*>(scratch.getData());
        if (!band) {
            return -1;
        }
        double bandTop = -INFINITY;
        int32_t* next = band;
        for (int32_t k = 0; k < left; k++) {
            const int32_t* const vertex = records + size_t(k) * stride;
            const double coordinate = double(dgRecordFloat(vertex, axisWord));
            if (coordinate >= rightLow - window) {
                memcpy(next, vertex, stride * sizeof(int32_t));
                next[dgWeldMergedIndexWord] = firstUnique + k;
                next += stride;
                bandTop = std::fmax(bandTop, coordinate + window);
            }
        }
        dgMatchAcrossCut(band, bandCount, rightRecords, rightCount, recordWords, toleranceWords, exactWords,
                         t, axisWord, bandTop);
    }

    const int32_t right = dgWeldSplitFrom(rightRecords, recordWords, toleranceWords, exactWords, rightCount,
                                          tolerance, firstUnique + left);
    if (right < 0) {
        return right;
    }
    const size_t dataBytes = (stride - dgWeldDataWord) * sizeof(int32_t);
    for (int32_t k = 0; k < right; k++) {
        int32_t* const source = rightRecords + size_t(k) * stride;
        int32_t* const target = records + size_t(left + k) * stride;
        if (source != target) {
            memmove(target + dgWeldDataWord, source + dgWeldDataWord, dataBytes);
        }
    }
    for (int32_t k = 0; k < rightCount; k++) {
        int32_t& merged = rightRecords[size_t(k) * stride + dgWeldMergedIndexWord];
        if (merged >= 0) {
            merged += left;
        }
    }
    return left + right;
}

}  // namespace

int32_t dgWeldVerticesSplit(int32_t* records, int32_t recordWords, int32_t toleranceWords, int32_t exactWords,
                            int32_t count, float tolerance) {
    const int32_t unique =
        dgWeldSplitFrom(records, recordWords, toleranceWords, exactWords, count, tolerance, 0);
    for (int32_t k = 0; k < count; k++) {
        int32_t& merged = records[size_t(k) * size_t(recordWords) + dgWeldMergedIndexWord];
        if (merged <= -2) {
            merged = -2 - merged;
        }
    }
    return unique;
}

int32_t dgWeldVertices(void* vertices, int32_t strideInBytes, int32_t toleranceBytes, int32_t exactBytes,
                       int32_t vertexCount, int32_t* outIndices, float tolerance) {
    if ((strideInBytes < 12) || (toleranceBytes < 0) || (exactBytes < 0) ||
        (toleranceBytes + exactBytes < 12) || (toleranceBytes + exactBytes > strideInBytes)) {
        return 0;
    }
    if (!vertices || !outIndices || (vertexCount <= 0)) {
        return 0;
    }

    dgFpuGuard guard(dgFpuPrecision64);

    const size_t vertexWords = size_t(strideInBytes) / sizeof(int32_t);
    const size_t recordWords = vertexWords + dgWeldDataWord;
    dgScratchBuffer scratch(size_t(vertexCount) * recordWords * sizeof(int32_t));
    int32_t* const records = static_cast<int32_t*>(scratch.getData());
    if (!records) {
        return 0;
    }

    unsigned char* const bytes = static_cast<unsigned char*>(vertices);
    const size_t vertexBytes = vertexWords * sizeof(int32_t);
    for (int32_t i = 0; i < vertexCount; i++) {
        int32_t* const record = records + size_t(i) * recordWords;
        record[dgWeldMergedIndexWord] = -1;
        record[dgWeldInputIndexWord] = i;
        memcpy(record + dgWeldDataWord, bytes + size_t(i) * size_t(strideInBytes), vertexBytes);
    }

    const int32_t unique = dgWeldVerticesSplit(records, int32_t(recordWords), toleranceBytes / 4,
                                               exactBytes / 4, vertexCount, tolerance);
    if (unique < 0) {
        return 0;
    }

    for (int32_t i = 0; i < unique; i++) {
        memcpy(bytes + size_t(i) * size_t(strideInBytes), records + size_t(i) * recordWords + dgWeldDataWord,
               vertexBytes);
    }
    for (int32_t i = 0; i < vertexCount; i++) {
        const int32_t* const record = records + size_t(i) * recordWords;
        outIndices[record[dgWeldInputIndexWord]] = record[dgWeldMergedIndexWord];
    }
    return unique;
}
