print("failing runs")
raise ValueError("boom")
