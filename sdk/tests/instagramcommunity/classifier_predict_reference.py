#!/usr/bin/env python3
"""Decision values and labels of a PCA + linear SVM model, in numpy.

Reads OpenCV's XML or YAML storage itself (the old "opencv-ml-svm" layout and
the current "opencv_ml_svm" one), so the files are not read through the
library under test. Usage:

    classifier_predict_reference.py SVM PCA VECTORS

VECTORS holds one vector per line, values separated by blanks. Prints one
line per vector: the decision value and the label.
"""

import re
import sys
import xml.etree.ElementTree as ElementTree

import numpy
import yaml


def number(text):
    try:
        return int(text)
    except ValueError:
        return float(text)


def matrix(node):
    rows, cols = int(node["rows"]), int(node["cols"])
    return numpy.array(node["data"], dtype=numpy.float64).reshape(rows, cols)


def from_xml(element):
    if element.get("type_id") == "opencv-matrix":
        return matrix({child.tag: from_xml(child) for child in element})
    children = list(element)
    if not children:
        tokens = (element.text or "").split()
        values = [number(t) if re.match(r"^[-+.\d]", t) else t for t in tokens]
        return values[0] if len(values) == 1 else values
    if all(child.tag == "_" for child in children):
        return [from_xml(child) for child in children]
    return {child.tag: from_xml(child) for child in children}


class Loader(yaml.SafeLoader):
    pass


def mapping(loader, node):
    return loader.construct_mapping(node, deep=True)


Loader.add_constructor("tag:yaml.org,2002:opencv-matrix",
                       lambda loader, node: matrix(mapping(loader, node)))
Loader.add_constructor("tag:yaml.org,2002:opencv-ml-svm", mapping)


def storage(path):
    with open(path, encoding="utf-8") as handle:
        text = handle.read()
    if text.lstrip().startswith("<?xml"):
        return from_xml(ElementTree.fromstring(text.encode("utf-8")))
    # OpenCV writes a directive PyYAML does not know ("%YAML:1.0").
    return yaml.load(re.sub(r"^%YAML:1\.0", "", text), Loader=Loader)


def machine(path):
    top = storage(path)
    svm = top.get("opencv_ml_svm") or next(iter(top.values()))
    vectors = numpy.array(svm["support_vectors"], dtype=numpy.float64)
    if vectors.ndim == 1:
        vectors = vectors.reshape(1, -1)
    function = svm["decision_functions"]
    function = function[0] if isinstance(function, list) else function
    alpha = numpy.atleast_1d(numpy.array(function["alpha"], dtype=numpy.float64))
    index = numpy.atleast_1d(numpy.array(function.get("index", range(len(alpha))), dtype=int))
    labels = numpy.asarray(svm["class_labels"]).ravel()
    return vectors[index], alpha, float(function["rho"]), labels


def main():
    svm_path, pca_path, vectors_path = sys.argv[1:4]
    support, alpha, rho, labels = machine(svm_path)
    pca = storage(pca_path)
    mean = numpy.asarray(pca["mean"], dtype=numpy.float64).ravel()
    eigen = numpy.asarray(pca["e_vectors"], dtype=numpy.float64)
    codes = numpy.loadtxt(vectors_path, dtype=numpy.float64, ndmin=2)
    projected = (codes - mean) @ eigen.T
    decisions = projected @ support.T @ alpha - rho
    for value in decisions:
        label = labels[0] if value > 0 else labels[1]
        print(repr(float(value)), int(label))


if __name__ == "__main__":
    main()
